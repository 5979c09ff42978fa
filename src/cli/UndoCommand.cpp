#include "cli/CliCommand.h"

namespace lindquay::cli {

CliCommand undoCommand()
{
    // Not one of the window's commands: it runs no panel and takes no files.
    return {"undo",
            "undo the last job: restore the files it replaced and remove the files it made, where unchanged "
            "since",
            "[--dry-run]",
            {flag("dry-run", "only say what undo would do")},
            nullptr,
            "nothing to undo"};
}

} // namespace lindquay::cli

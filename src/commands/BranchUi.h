#pragma once

#include "commands/Entry.h"

#include <string>

namespace lindquay {

// What a command's branch needs from whoever shows it: the window, the command line, or a test recorder.
// All texts are UTF-8.
class BranchUi
{
public:
    enum class Icon { Information, Warning, Question };
    enum class Picker { SplitOutDir, MergeOutFile };

    virtual ~BranchUi() = default;

    // A modal message; returns once the user has closed it.
    virtual void showMessage(const std::string& text, Icon icon) = 0;
    virtual void setFocus(Entry entry) = 0;
    // Replaces the text of an entry (a check's write-back, or clearing the result box).
    virtual void setText(Entry entry, const std::string& text) = 0;
    // Appends to an entry's text (the Find lines result box).
    virtual void appendText(Entry entry, const std::string& text) = 0;
    // Opens a picker exactly as its button does; the picker writes its choice (or "") into its box.
    virtual void openPicker(Picker picker) = 0;
    // The busy pointer for the walk over the files.
    virtual void setBusy(bool busy) = 0;
};

// What the branches return; the runner turns it into a JobResult.
enum class BranchEnd { Completed, Refused, Silent };

} // namespace lindquay

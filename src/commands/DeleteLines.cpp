#include "Branch.h"

#include <stdexcept>

namespace lindquay {

// Placeholder until this command is built; the CLI reports it as not available yet.
BranchEnd runDelete(DeletePanel, JobContext&, BranchUi&)
{
    throw std::logic_error("这个命令尚未实现");
}

} // namespace lindquay

// Stands in for runCli in a build of lindquay-cli's own main(), so that a test can make it throw: the first
// argument names what is thrown.
#include "cli/Cli.h"

#include <new>
#include <stdexcept>

namespace lindquay::cli {

int runCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const CliEnvironment&)
{
    out << "written before\n";
    const std::string what = args.empty() ? std::string() : args.front();
    if (what == "runtime_error")
        throw std::runtime_error("行表已损坏");
    if (what == "bad_alloc")
        throw std::bad_alloc();
    if (what == "int")
        throw 7;
    err << "nothing thrown\n";
    return 0;
}

} // namespace lindquay::cli

// lindquay-cli where the system gives it no thread beyond its own, or one or two: each job ends as with every
// thread it asks for, not with an abort.
#include "CliRunner.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using lindquay::test::CliRun;
using lindquay::test::readFile;
using lindquay::test::runProgram;
using lindquay::test::TempDir;

namespace fs = std::filesystem;

namespace {

// The program's path on PATH, or empty.
std::string onPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const fs::path candidate = fs::path(folder.empty() ? "." : folder) / name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
    }
    return {};
}

// RLIMIT_NPROC counts every task (process or thread) whose real user is uid, on the whole machine.
int tasksOf(unsigned uid)
{
    int tasks = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        if (!std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        std::ifstream status(entry.path() / "status");
        bool ours = false;
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("Uid:"))
                ours = std::stoul(line.substr(4)) == uid;
            else if (ours && line.starts_with("Threads:"))
                tasks += std::stoi(line.substr(8));
        }
    }
    return tasks;
}

// What a case runs and what it must give: the job's arguments (after the data folder and -q), its stdout
// and every file's content afterwards.
struct LimitedJob
{
    std::vector<std::string> args;
    std::string out;
    std::vector<std::pair<std::string, std::string>> files;
};

std::string writeShared(const fs::path& folder, const std::string& name, const std::string& bytes)
{
    const fs::path path = folder / name;
    std::ofstream(path, std::ios::binary) << bytes;
    fs::permissions(path, fs::perms::all &
                              ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec));
    return path.string();
}

std::string smallFile(int i)
{
    return "alpha " + std::to_string(i) + "\nneedle " + std::to_string(i) + "\nbeta\nneedle again\n";
}

LimitedJob findInFiveFiles(const fs::path& folder)
{
    LimitedJob job{{"--jobs", "4", "find", "--key", "needle"}, {}, {}};
    for (int i = 1; i <= 5; ++i) {
        const std::string path = writeShared(folder, "f" + std::to_string(i) + ".txt", smallFile(i));
        job.args.push_back(path);
        // Find's entries end as the result box's lines do.
        job.out += "文件：" + path + " 第2行找到：needle " + std::to_string(i) + "\n";
        job.out += "文件：" + path + " 第4行找到：needle again\n";
        job.files.emplace_back(path, smallFile(i));
    }
    return job;
}

LimitedJob deleteFromFiveFiles(const fs::path& folder)
{
    LimitedJob job{{"--jobs", "4", "delete", "--key", "needle"}, {}, {}};
    for (int i = 1; i <= 5; ++i) {
        const std::string path = writeShared(folder, "d" + std::to_string(i) + ".txt", smallFile(i));
        job.args.push_back(path);
        job.files.emplace_back(path, "alpha " + std::to_string(i) + "\nbeta\n");
    }
    return job;
}

// A file large enough to be sorted in several ranges of rows at once, and a small one.
LimitedJob sortTwoFiles(const fs::path& folder)
{
    std::vector<std::string> lines;
    unsigned value = 12345;
    for (int i = 0; i < 250000; ++i) {
        value = value * 1103515245u + 12345u;
        lines.push_back("line " + std::to_string(value % 10000000));
    }
    std::string unsorted;
    for (const std::string& line : lines)
        unsorted += line + "\n";
    std::sort(lines.begin(), lines.end());
    std::string sorted;
    for (const std::string& line : lines)
        sorted += line + "\n";
    const std::string big = writeShared(folder, "big.txt", unsorted);
    const std::string small = writeShared(folder, "small.txt", "pear\napple\nfig\n");
    return {{"sort", big, small}, "", {{big, sorted}, {small, "apple\nfig\npear\n"}}};
}

struct ThreadLimitCase
{
    const char* name;
    // A user of its own, running nothing else: the cases may run at once, and each counts its user's tasks.
    unsigned uid;
    LimitedJob (*make)(const fs::path& folder);
};

class CliThreadLimit : public ::testing::TestWithParam<ThreadLimitCase>
{
};

TEST_P(CliThreadLimit, TheJobCompletesWithTheThreadsTheSystemGives)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "root is needed to run the program as another user (root is not held to the limit)";
    const std::string setpriv = onPath("setpriv");
    const std::string prlimit = onPath("prlimit");
    if (setpriv.empty() || prlimit.empty())
        GTEST_SKIP() << "setpriv and prlimit (util-linux) are needed to run under a limit of threads";
    const std::string uid = std::to_string(GetParam().uid);

    TempDir dir;
    fs::permissions(dir.path(), fs::perms::all);
    // A copy the other user may run, wherever the build tree is.
    const fs::path cli = dir.path() / "lindquay-cli";
    fs::copy_file(LINDQUAY_CLI_PATH, cli);
    fs::permissions(cli, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);

    // The limit is the tasks the user has now and then the program's own, plus none, one or two.
    for (int extra = 0; extra <= 2; ++extra) {
        SCOPED_TRACE("threads beyond the program's own: " + std::to_string(extra));
        const auto limited = [&](std::vector<std::string> command) {
            std::vector<std::string> args = {"--reuid=" + uid, "--regid=" + uid, "--clear-groups", prlimit,
                                             "--nproc=" +
                                                 std::to_string(tasksOf(GetParam().uid) + 1 + extra)};
            args.insert(args.end(), command.begin(), command.end());
            // In a sanitizer build the leak check at exit needs a thread of its own, which the limit forbids;
            // it is not what this test is about.
            return runProgram(setpriv, args, {"ASAN_OPTIONS=detect_leaks=0"});
        };
        // The limit holds: a shell under it starts a child only when one more task is allowed.
        const CliRun shell = limited({"/bin/sh", "-c", "/bin/true && echo started"});
        ASSERT_EQ(shell.out, extra == 0 ? "" : "started\n") << shell.err;

        const fs::path folder = dir.path() / ("run" + std::to_string(extra));
        fs::create_directory(folder);
        fs::permissions(folder, fs::perms::all);
        const LimitedJob job = GetParam().make(folder);
        std::vector<std::string> command = {cli.string(), "--data-dir", (folder / "data").string(), "-q"};
        command.insert(command.end(), job.args.begin(), job.args.end());
        const CliRun run = limited(command);
        EXPECT_EQ(run.status, 0) << "134 or a negative status: the program was aborted\n" << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, job.out);
        for (const auto& [path, content] : job.files)
            EXPECT_TRUE(readFile(path) == content) << path << " holds what it should not";
    }
}

INSTANTIATE_TEST_SUITE_P(Cli, CliThreadLimit,
                         ::testing::Values(ThreadLimitCase{"find", 65531, findInFiveFiles},
                                           ThreadLimitCase{"delete", 65532, deleteFromFiveFiles},
                                           ThreadLimitCase{"sort", 65533, sortTwoFiles}),
                         [](const auto& info) { return info.param.name; });

} // namespace

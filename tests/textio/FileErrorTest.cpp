/*
 * Pins the wording of file errors as users see them. systemErrorText turns an error number or code
 * into a reason, and systemErrorMessage and FileError put the operation and the path before it.
 * Errors without a phrase of the program's own keep the system's text. The last tests raise real
 * errors through LineReader and LineWriter and expect the same wording.
 */
#include "textio/FileError.h"
#include "TestSupport.h"
#include "textio/LineReader.h"
#include "textio/LineWriter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <string>

using namespace lindquay;
using lindquay::test::TempDir;

namespace fs = std::filesystem;

namespace {

struct ReasonCase
{
    // Also the suffix of the test name, so it may hold only letters, digits and underscores, and
    // must be unique in the list.
    const char* name;
    int err;
    std::string text;
};

void PrintTo(const ReasonCase& c, std::ostream* os)
{
    *os << c.name;
}

class ChineseReasons : public ::testing::TestWithParam<ReasonCase>
{
};

TEST_P(ChineseReasons, AreTheProgramsOwnWhateverTheLocale)
{
    const auto& c = GetParam();
    EXPECT_EQ(systemErrorText(c.err), c.text);
    // The same number arrives in either category, depending on which library call reported it;
    // both must lead to the same phrase.
    EXPECT_EQ(systemErrorText(std::error_code(c.err, std::generic_category())), c.text);
    EXPECT_EQ(systemErrorText(std::error_code(c.err, std::system_category())), c.text);
}

INSTANTIATE_TEST_SUITE_P(FileError, ChineseReasons,
                         ::testing::Values(ReasonCase{"not_found", ENOENT, "文件或文件夹不存在"},
                                           ReasonCase{"access", EACCES, "没有访问权限"},
                                           ReasonCase{"not_permitted", EPERM, "没有执行此操作的权限"},
                                           ReasonCase{"read_only", EROFS, "文件系统是只读的"},
                                           ReasonCase{"disk_full", ENOSPC, "磁盘空间不足"},
                                           ReasonCase{"quota", EDQUOT, "超出了磁盘配额"},
                                           ReasonCase{"too_large", EFBIG, "文件太大"},
                                           ReasonCase{"name_too_long", ENAMETOOLONG, "文件名太长"},
                                           ReasonCase{"is_a_folder", EISDIR, "这是一个文件夹"},
                                           ReasonCase{"not_a_folder", ENOTDIR, "路径中的某一级不是文件夹"},
                                           ReasonCase{"exists", EEXIST, "同名的文件或文件夹已经存在"},
                                           ReasonCase{"busy", EBUSY, "文件或设备正忙"},
                                           ReasonCase{"text_busy", ETXTBSY, "文件正被其他程序使用"},
                                           ReasonCase{"io", EIO, "输入/输出错误"}),
                         [](const auto& info) { return info.param.name; });

TEST(FileError, OtherErrorsKeepTheSystemsText)
{
    // None of these has a phrase of its own, so the text is whatever strerror gives on the
    // machine; comparing with a literal would tie the test to one system.
    for (const int err : {EINVAL, EMFILE, ELOOP, EAGAIN})
        EXPECT_EQ(systemErrorText(err), std::strerror(err)) << err;
    // An error of another category speaks for itself.
    const std::error_code future = std::make_error_code(std::future_errc::no_state);
    // The value of this code counts within its own category. Looked up as an errno it would give
    // the reason of an unrelated error, so the category has to be examined before the number.
    EXPECT_EQ(systemErrorText(future), future.message());
}

struct SystemErrorCase
{
    const char* name;
    // Throws the exception under test; a function rather than a stored exception, so that its real
    // type, with or without paths, reaches the handler.
    std::function<void()> raise;
    std::string message;
};

void PrintTo(const SystemErrorCase& c, std::ostream* os)
{
    *os << c.name;
}

class SystemErrorMessages : public ::testing::TestWithParam<SystemErrorCase>
{
};

// A std::system_error reaches the user worded as a FileError: the path it names and the program's own reason,
// never the library's English.
TEST_P(SystemErrorMessages, NameThePathAndGiveTheProgramsReason)
{
    const SystemErrorCase& c = GetParam();
    try {
        c.raise();
        // Reached only if raise() returns; without it a case that throws nothing would pass.
        FAIL() << "no throw";
    } catch (const std::system_error& e) {
        EXPECT_EQ(systemErrorMessage(e), c.message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    FileError, SystemErrorMessages,
    ::testing::Values(
        SystemErrorCase{"filesystem_generic",
                        [] {
                            // The text given to the constructor, here file_size, must not show up
                            // in the message; only the path and the code are used.
                            throw fs::filesystem_error("file_size", "/x/a.txt",
                                                       std::make_error_code(std::errc::permission_denied));
                        },
                        "访问“/x/a.txt”失败：没有访问权限"},
        SystemErrorCase{"filesystem_system",
                        [] {
                            throw fs::filesystem_error("cannot create directories", "/x/out",
                                                       std::error_code(EROFS, std::system_category()));
                        },
                        "访问“/x/out”失败：文件系统是只读的"},
        SystemErrorCase{"filesystem_two_paths",
                        [] {
                            // With two paths the message names the first one, even though the full
                            // disk may concern the second.
                            throw fs::filesystem_error("cannot copy", "/x/from", "/y/to",
                                                       std::error_code(ENOSPC, std::system_category()));
                        },
                        "访问“/x/from”失败：磁盘空间不足"},
        SystemErrorCase{"filesystem_reason_without_words",
                        [] {
                            // Shows the two rules together: the path is named in the program's
                            // words, and the reason falls back to strerror.
                            throw fs::filesystem_error("cannot open", "/x/a.txt",
                                                       std::error_code(ELOOP, std::system_category()));
                        },
                        "访问“/x/a.txt”失败：" + std::string(std::strerror(ELOOP))},
        SystemErrorCase{"filesystem_without_path",
                        [] {
                            // Without a path there is nothing to quote, so the message speaks of a
                            // failed system operation instead of an access.
                            throw fs::filesystem_error(
                                "temp_directory_path",
                                std::make_error_code(std::errc::no_such_file_or_directory));
                        },
                        "系统操作失败：文件或文件夹不存在"},
        SystemErrorCase{"thread_not_started",
                        [] {
                            // A plain system_error carries no path at all and takes the same
                            // wording as a filesystem error without one.
                            throw std::system_error(
                                std::make_error_code(std::errc::resource_unavailable_try_again), "thread");
                        },
                        "系统操作失败：" + std::string(std::strerror(EAGAIN))},
        SystemErrorCase{"other_category",
                        [] { throw std::system_error(std::make_error_code(std::future_errc::no_state)); },
                        "系统操作失败：" + std::make_error_code(std::future_errc::no_state).message()}),
    [](const auto& info) { return info.param.name; });

TEST(FileError, MessageNamesTheOperationThePathAndTheReason)
{
    try {
        // The error number is handed in, so the test needs neither a full disk nor a value in
        // errno.
        FileError::fromErrno("写入文件", "/data/a.txt", ENOSPC);
        FAIL() << "no throw";
    } catch (const FileError& e) {
        EXPECT_STREQ(e.what(), "写入文件“/data/a.txt”失败：磁盘空间不足");
        EXPECT_EQ(e.reason(), "磁盘空间不足");
    }
}

TEST(FileError, ReadingAMissingFileSaysSoInChinese)
{
    TempDir dir;
    const std::string missing = dir.file("missing.txt");
    try {
        // The constructor itself must throw; a reader that put the error off to its first read
        // would end at FAIL.
        LineReader reader(missing);
        FAIL() << "no throw";
    } catch (const FileError& e) {
        EXPECT_EQ(std::string(e.what()), "打开文件“" + missing + "”失败：文件或文件夹不存在");
    }
}

TEST(FileError, AFileThatMayGrowNoFurtherSaysSoInChinese)
{
    TempDir dir;
    const std::string path = dir.file("big.txt");
    std::string what;
    // The size limit is set inside the child, so that the files written by the other tests stay
    // free of it. The outcome comes back as an exit status, which is why the message is compared
    // within the child.
    const int status = test::runInChild([&] {
        test::limitFileSize(1024);
        try {
            LineWriter writer(LineWriter::createFile(path), path, LineEnding::Lf);
            // A thousand lines of 11 bytes make 11000, far beyond the limit of 1024. A writer that
            // collects lines may notice only when it empties its buffer, so close() belongs inside
            // the try as well.
            for (int i = 0; i < 1000; ++i)
                writer.writeLine("0123456789");
            writer.close();
        } catch (const FileError& e) {
            // A FileError with the right text gives 0 and one with another text 2; the 1 below
            // stands for a run in which nothing was thrown.
            return std::string(e.what()) == "写入文件“" + path + "”失败：文件太大" ? 0 : 2;
        }
        return 1;
    });
    EXPECT_EQ(status, 0) << "1: nothing failed, 2: another message";
}

} // namespace

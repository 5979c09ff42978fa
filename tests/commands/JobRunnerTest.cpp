#include "TestSupport.h"
#include "linedb/DatabaseError.h"
#include "textio/FileError.h"
#include "textio/TextCodec.h"

#include <gtest/gtest.h>

#include "job/WorkFiles.h"

#include <exception>
#include <functional>
#include <new>
#include <stdexcept>
#include <thread>

using namespace lindquay;
using lindquay::test::readFile;
using lindquay::test::RecordingUi;
using lindquay::test::TempDir;

namespace {

// A window that fails in a given way when the walk over the files begins.
class FailingUi : public RecordingUi
{
public:
    explicit FailingUi(std::function<void()> fail) : fail_(std::move(fail)) {}
    void setBusy(bool busy) override
    {
        RecordingUi::setBusy(busy);
        if (busy)
            fail_();
    }

private:
    std::function<void()> fail_;
};

struct FailureCase
{
    const char* name;
    std::function<void()> fail;
    JobOutcome outcome;
    const char* errorHolds;
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class JobRunnerFailures : public ::testing::TestWithParam<FailureCase>
{
};

// File, database and encoding errors are failures the user can act on; a broken invariant or exhausted memory
// is the program's own fault and is reported as such, never as a file failure.
TEST_P(JobRunnerFailures, SortsEachFailureIntoItsOutcome)
{
    const FailureCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.write("a.txt", "b\na\n");
    JobContext context = test::makeContext(dir, {path});
    FailingUi ui(c.fail);
    const JobResult result = runJob(SortPanel{}, context, ui);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_NE(result.error.find(c.errorHolds), std::string::npos) << result.error;
    EXPECT_EQ(readFile(path), "b\na\n");
    EXPECT_EQ(ui.calls.back(), "busy:0") << "the pointer is restored however the job ends";
}

INSTANTIATE_TEST_SUITE_P(
    JobRunner, JobRunnerFailures,
    ::testing::Values(
        FailureCase{"file_error", [] { throw FileError("读取文件", "/x/a.txt", "Input/output error"); },
                    JobOutcome::Failed, "读取文件“/x/a.txt”失败：Input/output error"},
        FailureCase{"database_error",
                    [] { throw linedb::DatabaseError("打开行数据库", "/x/sort.dll", "disk I/O error"); },
                    JobOutcome::Failed, "disk I/O error"},
        FailureCase{"encoding_error", [] { throw EncodingError("未知的文本编码：x"); }, JobOutcome::Failed,
                    "未知的文本编码：x"},
        FailureCase{"filesystem_error",
                    [] {
                        throw std::filesystem::filesystem_error(
                            "file_size", "/x/a.txt", std::make_error_code(std::errc::permission_denied));
                    },
                    JobOutcome::Failed, "访问“/x/a.txt”失败：没有访问权限"},
        FailureCase{"system_error",
                    [] {
                        throw std::system_error(
                            std::make_error_code(std::errc::resource_unavailable_try_again), "thread");
                    },
                    JobOutcome::Failed, "系统操作失败："},
        FailureCase{"logic_error", [] { throw std::logic_error("row index past the end"); },
                    JobOutcome::InternalError, "row index past the end"},
        FailureCase{"out_of_range", [] { throw std::out_of_range("vector::at"); }, JobOutcome::InternalError,
                    "程序内部错误"},
        FailureCase{"bad_alloc", [] { throw std::bad_alloc(); }, JobOutcome::InternalError, "内存不足"},
        FailureCase{"cancelled", [] { throw JobCancelled(); }, JobOutcome::Cancelled, ""}),
    [](const auto& info) { return info.param.name; });

TEST(JobRunner, AnEncodingThatCannotBeUsedIsAFailureNamingIt)
{
    TempDir dir;
    const std::string path = dir.write("a.txt", "b\na\n");
    JobContext context = test::makeContext(dir, {path});
    context.encoding = "no-such-encoding";
    RecordingUi ui;
    const JobResult result = runJob(SortPanel{}, context, ui);
    EXPECT_EQ(result.outcome, JobOutcome::Failed);
    EXPECT_NE(result.error.find("no-such-encoding"), std::string::npos) << result.error;
    EXPECT_EQ(readFile(path), "b\na\n");
}

// What f threw on a thread of its own: "" for nothing, "logic" for a std::logic_error, "other" else.
std::string thrownOnAnotherThread(const std::function<void()>& f)
{
    std::string thrown;
    std::thread([&] {
        try {
            f();
        } catch (const std::logic_error&) {
            thrown = "logic";
        } catch (...) {
            thrown = "other";
        }
    }).join();
    return thrown;
}

// The codecs serve the job's thread alone, the first to ask once the context is made or moved; the work files
// are made there and then shared. Another thread that asks is a broken invariant (an internal error for
// runJob), never a codec used from two threads.
TEST(JobContext, CodecsAndMakingTheWorkFilesBelongToTheJobsThread)
{
    TempDir dir;
    JobContext context = test::makeContext(dir, {});
    const TextCodec& codec = context.chosenCodec();
    EXPECT_EQ(&context.chosenCodec(), &codec) << "made once";
    EXPECT_EQ(thrownOnAnotherThread([&] { (void)context.chosenCodec(); }), "logic");
    EXPECT_EQ(thrownOnAnotherThread([&] { (void)context.work(); }), "logic") << "made off the job's thread";
    FileForm gb;
    gb.codec = "gb18030";
    EXPECT_EQ(thrownOnAnotherThread([&] { (void)context.codecFor(gb); }), "logic");

    WorkFiles& work = context.work();
    const WorkFiles* seen = nullptr;
    EXPECT_EQ(thrownOnAnotherThread([&] { seen = &context.work(); }), "");
    EXPECT_EQ(seen, &work) << "the walk's workers share the job's work files";

    // Moved, the context serves whichever thread asks first: here another one.
    JobContext moved = std::move(context);
    EXPECT_EQ(thrownOnAnotherThread([&] { EXPECT_EQ(moved.chosenCodec().name(), codec.name()); }), "");
    EXPECT_THROW((void)moved.chosenCodec(), std::logic_error);
}

} // namespace

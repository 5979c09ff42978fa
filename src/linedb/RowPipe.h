#pragma once

#include "linedb/LineDatabase.h"
#include "linedb/LineRow.h"
#include "platform/ThreadGroup.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace lindquay::linedb {

// Reads the lines and cuts them into rows on a thread of its own, a batch at a time, while the engine stores
// the rows of the batch before (on the engine's side, a batch at a time, when no thread can be started). A
// failure there (of the line source, or a line too long) ends the rows and is kept for the engine's side.
class RowPipe
{
public:
    RowPipe(const LineSource& next, const PrefixBytes& prefixBytes, const std::filesystem::path& path);
    ~RowPipe();
    RowPipe(const RowPipe&) = delete;
    RowPipe& operator=(const RowPipe&) = delete;

    // The next line's A0 and, for a line longer than A0 holds, its whole row; both stay valid until the next
    // call. False at the end of the lines or after a failure.
    bool next(std::string_view& a0, const Row*& longRow)
    {
        while (!current_ || at_ == current_->entries.size()) {
            if (current_)
                recycle(std::move(current_));
            current_ = take();
            at_ = 0;
            if (!current_)
                return false;
        }
        const Entry& e = current_->entries[at_++];
        a0 = current_->text().substr(e.offset, e.size);
        longRow = e.longRow < 0 ? nullptr : &current_->longRows[static_cast<std::size_t>(e.longRow)];
        if (longRow)
            a0 = *(*longRow)[0];
        return true;
    }

    std::exception_ptr error();

private:
    struct Entry
    {
        std::size_t offset;
        std::size_t size;
        std::ptrdiff_t longRow; // index into longRows, or -1
    };
    struct Batch
    {
        std::string bytes;
        // A line too long to copy stands alone in its batch: a view into the source's buffer, which the
        // producer leaves alone until the engine has stored the line.
        std::string_view external;
        std::vector<Entry> entries;
        std::vector<Row> longRows;

        std::string_view text() const { return external.data() ? external : std::string_view(bytes); }
    };

    // Gives batches until the lines end, or with once until one has been given.
    void produce(bool once);
    // Fills a batch and gives it; a line too long to copy goes alone, after a batch with the lines before it.
    // longs is room for the entries longer than A0. False once the lines have ended or the pipe stops.
    bool produceBatch(std::vector<std::size_t>& longs);
    void cutRows(Batch& batch, std::vector<std::size_t>& longs);
    std::unique_ptr<Batch> fresh();
    bool give(std::unique_ptr<Batch> batch, bool untilStored);
    std::unique_ptr<Batch> take();
    void recycle(std::unique_ptr<Batch> batch);

    const LineSource& next_;
    const PrefixBytes& prefixBytes_;
    const std::filesystem::path& path_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::unique_ptr<Batch>> full_;
    std::vector<std::unique_ptr<Batch>> spare_;
    bool done_ = false;
    bool stop_ = false;
    const Batch* awaited_ = nullptr; // given with untilStored, not yet recycled
    std::exception_ptr error_;
    std::unique_ptr<Batch> current_; // the engine's side only
    std::size_t at_ = 0;
    bool threaded_ = true;         // false when the producer's thread could not start
    platform::ThreadGroup thread_; // the producer, started once everything above is ready
};

} // namespace lindquay::linedb

#include "linedb/RowPipe.h"

#include "linedb/DatabaseError.h"

#include <cstdint>
#include <utility>

namespace lindquay::linedb {

namespace {

constexpr std::size_t kBatchLines = 8192;
constexpr std::size_t kBatchBytes = 4 << 20;
constexpr std::size_t kBatchesAhead = 4;

} // namespace

RowPipe::RowPipe(const LineSource& next, const PrefixBytes& prefixBytes, const std::filesystem::path& path)
    : next_(next), prefixBytes_(prefixBytes), path_(path)
{
    // Without a thread of its own, the lines are read on the engine's side, a batch whenever it needs one.
    if (!thread_.start([this] { produce(false); }))
        threaded_ = false;
}

RowPipe::~RowPipe()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

std::exception_ptr RowPipe::error()
{
    std::lock_guard lock(mutex_);
    return error_;
}

void RowPipe::produce(bool once)
{
    try {
        // On the producer's stack, off the lines of memory that the engine's side writes for every line.
        std::vector<std::size_t> longs;
        for (;;) {
            if (!produceBatch(longs))
                break;
            if (once)
                return;
        }
    } catch (...) {
        std::lock_guard lock(mutex_);
        error_ = std::current_exception();
    }
    {
        std::lock_guard lock(mutex_);
        done_ = true;
    }
    changed_.notify_all();
}

bool RowPipe::produceBatch(std::vector<std::size_t>& longs)
{
    std::unique_ptr<Batch> batch = fresh();
    if (!batch)
        return false;
    longs.clear();
    std::string_view line;
    while (batch->entries.size() < kBatchLines && batch->bytes.size() < kBatchBytes) {
        if (!next_(line)) {
            cutRows(*batch, longs);
            if (!batch->entries.empty())
                give(std::move(batch), false);
            return false;
        }
        if (line.size() > static_cast<std::size_t>(INT32_MAX))
            throw DatabaseError("写入行表", path_, "行太长");
        if (line.size() > kBatchBytes) {
            // Not copied: the lines before it go first, then it alone, and the source is read on only once
            // the engine has stored it. So a long line is held once here, not twice.
            if (!batch->entries.empty()) {
                cutRows(*batch, longs);
                if (!give(std::move(batch), false) || !(batch = fresh()))
                    return false;
            }
            batch->external = line;
            batch->entries.push_back({0, line.size(), 0});
            batch->longRows.push_back(LineToRow(line, prefixBytes_));
            return give(std::move(batch), true);
        }
        // A line fits in A0 unless it has more than 127 characters.
        if (line.size() > kChunkChars && prefixBytes_(line, kChunkChars) < line.size())
            longs.push_back(batch->entries.size());
        batch->entries.push_back({batch->bytes.size(), line.size(), -1});
        batch->bytes.append(line);
    }
    cutRows(*batch, longs);
    return give(std::move(batch), false);
}

// The bytes stay where they are from here on, so rows can point into them.
void RowPipe::cutRows(Batch& batch, std::vector<std::size_t>& longs)
{
    for (const std::size_t i : longs) {
        Entry& e = batch.entries[i];
        e.longRow = static_cast<std::ptrdiff_t>(batch.longRows.size());
        batch.longRows.push_back(
            LineToRow(std::string_view(batch.bytes).substr(e.offset, e.size), prefixBytes_));
    }
    longs.clear();
}

std::unique_ptr<RowPipe::Batch> RowPipe::fresh()
{
    std::lock_guard lock(mutex_);
    if (stop_)
        return nullptr;
    std::unique_ptr<Batch> batch;
    if (spare_.empty()) {
        batch = std::make_unique<Batch>();
        batch->bytes.reserve(kBatchBytes + 4096);
        batch->entries.reserve(kBatchLines);
    } else {
        batch = std::move(spare_.back());
        spare_.pop_back();
        batch->bytes.clear();
        batch->external = {};
        batch->entries.clear();
        batch->longRows.clear();
    }
    return batch;
}

// With untilStored, returns only once the engine is done with the batch.
bool RowPipe::give(std::unique_ptr<Batch> batch, bool untilStored)
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return stop_ || full_.size() < kBatchesAhead; });
    if (stop_)
        return false;
    if (untilStored)
        awaited_ = batch.get();
    full_.push_back(std::move(batch));
    lock.unlock();
    changed_.notify_all();
    // On the engine's side the source is read on only once the engine asks for the next batch, which it
    // does once it is done with this one.
    if (!untilStored || !threaded_)
        return true;
    lock.lock();
    changed_.wait(lock, [this] { return stop_ || !awaited_; });
    return !stop_;
}

std::unique_ptr<RowPipe::Batch> RowPipe::take()
{
    if (!threaded_) {
        bool wanted = false;
        {
            const std::lock_guard lock(mutex_);
            wanted = full_.empty() && !done_;
        }
        if (wanted)
            produce(true);
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !full_.empty() || done_; });
    if (full_.empty())
        return nullptr;
    std::unique_ptr<Batch> batch = std::move(full_.front());
    full_.pop_front();
    lock.unlock();
    changed_.notify_all();
    return batch;
}

void RowPipe::recycle(std::unique_ptr<Batch> batch)
{
    {
        std::lock_guard lock(mutex_);
        if (batch.get() == awaited_)
            awaited_ = nullptr;
        spare_.push_back(std::move(batch));
    }
    changed_.notify_all();
}

} // namespace lindquay::linedb

/*
 * Lends out uninitialised char arrays and recycles them through a per-thread list. Construction
 * takes a pooled array or allocates one; destruction, move assignment and growth give the old one
 * up through release, which pools or frees it.
 */
#include "textio/IoBuffer.h"
#include "platform/PerThread.h"

#include <cstring>
#include <utility>
#include <vector>

namespace lindquay {

namespace {

// A few buffers per thread: a job's reader and writer, and one more for a file read beside them.
constexpr std::size_t kPoolSize = 4;

struct Pooled
{
    std::size_t size;
    std::unique_ptr<char[]> data;
};

std::vector<Pooled>& pool()
{
    return platform::perThread<std::vector<Pooled>, Pooled>();
}

} // namespace

IoBuffer::IoBuffer(std::size_t size) : size_(size)
{
    auto& buffers = pool();
    for (auto it = buffers.begin(); it != buffers.end(); ++it) {
        // Only an exact match will do, so size_ stays the array's real length.
        if (it->size == size) {
            data_ = std::move(it->data);
            buffers.erase(it);
            return;
        }
    }
    data_ = std::make_unique_for_overwrite<char[]>(size);
}

IoBuffer::~IoBuffer()
{
    release();
}

IoBuffer::IoBuffer(IoBuffer&& other) noexcept
    : data_(std::move(other.data_)), size_(std::exchange(other.size_, 0))
{
}

IoBuffer& IoBuffer::operator=(IoBuffer&& other) noexcept
{
    if (this != &other) {
        release();
        data_ = std::move(other.data_);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void IoBuffer::release()
{
    // A moved-from buffer has null data_ and so adds no entry to the pool. Arrays above
    // kPooledSize, or finding the pool full, are freed by the reset below.
    if (data_ && size_ <= kPooledSize) {
        auto& buffers = pool();
        if (buffers.size() < kPoolSize)
            buffers.push_back({size_, std::move(data_)});
    }
    data_.reset();
    size_ = 0;
}

void IoBuffer::grow(std::size_t size, std::size_t used)
{
    if (size <= size_)
        return;
    auto bigger = std::make_unique_for_overwrite<char[]>(size);
    if (used > 0)
        std::memcpy(bigger.get(), data_.get(), used);
    // Must follow the copy, since release gives the old array away.
    release();
    data_ = std::move(bigger);
    size_ = size;
}

} // namespace lindquay

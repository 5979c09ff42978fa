#pragma once

#include <cstddef>
#include <memory>

namespace lindquay {

// A large read or write buffer, not zeroed. Buffers of up to kPooledSize come from a small per-thread pool
// and go back to it, so a job over thousands of small files neither allocates nor faults in fresh pages per
// file.
class IoBuffer
{
public:
    static constexpr std::size_t kStandardSize = std::size_t(1) << 20;
    static constexpr std::size_t kPooledSize = std::size_t(4) << 20;

    explicit IoBuffer(std::size_t size = kStandardSize);
    ~IoBuffer();
    IoBuffer(IoBuffer&& other) noexcept;
    IoBuffer& operator=(IoBuffer&& other) noexcept;
    IoBuffer(const IoBuffer&) = delete;
    IoBuffer& operator=(const IoBuffer&) = delete;

    char* data() { return data_.get(); }
    const char* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    // Grows to size bytes, keeping the first used bytes.
    void grow(std::size_t size, std::size_t used);

private:
    void release();

    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
};

} // namespace lindquay

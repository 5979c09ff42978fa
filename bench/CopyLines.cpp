// The I/O floor: the least work any line command does. Reads the inputs in order through one large buffer,
// finds each line with memchr (LF or CR LF ends it) and writes it followed by CR LF.
//   lindquay_bench_floor [--sync] OUT IN...
// --sync writes OUT as a safe rewrite does: a temporary file beside OUT, fdatasync, rename, fsync of the
// folder; OUT may then be one of the inputs (an in-place rewrite).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Copies line by line through two buffers: copyLines fills its own from read and passes each line
// to Output, which gathers them into large writes. main opens one Output for all inputs, so their
// lines run on in argument order. Output has no destructor that flushes, so main must call flush
// before it syncs, renames or closes.
constexpr std::size_t kBufferSize = 1 << 20;

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "lindquay_bench_floor: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

class Output
{
public:
    explicit Output(int fd) : fd_(fd) { buf_.reserve(kBufferSize); }
    void write(const char* p, std::size_t n)
    {
        // Flushing first keeps the buffer within its reserved size, so insert never reallocates.
        // It also leaves the buffer empty before a piece of kBufferSize or more goes straight to
        // put, which keeps the bytes in order.
        if (buf_.size() + n > kBufferSize)
            flush();
        if (n >= kBufferSize) {
            put(p, n);
            return;
        }
        buf_.insert(buf_.end(), p, p + n);
    }
    void flush()
    {
        put(buf_.data(), buf_.size());
        buf_.clear();
    }

private:
    void put(const char* p, std::size_t n)
    {
        // write may take fewer bytes than asked, so the loop goes on from where it stopped.
        while (n > 0) {
            const ssize_t w = ::write(fd_, p, n);
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                fail("write");
            }
            p += w;
            n -= static_cast<std::size_t>(w);
        }
    }
    int fd_;
    std::vector<char> buf_;
};

void copyLines(const char* path, Output& out)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail(path);
    std::vector<char> buf(kBufferSize);
    std::size_t begin = 0;
    std::size_t end = 0;
    for (;;) {
        // Moves the unfinished line to the front, so the next read continues it.
        if (begin > 0) {
            std::memmove(buf.data(), buf.data() + begin, end - begin);
            end -= begin;
            begin = 0;
        }
        // Full here means one line fills the whole buffer. Without growing, read would be asked
        // for 0 bytes and its 0 taken for end of file.
        if (end == buf.size())
            buf.resize(buf.size() * 2);
        const ssize_t n = ::read(fd, buf.data() + end, buf.size() - end);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(path);
        }
        if (n == 0)
            break;
        end += static_cast<std::size_t>(n);
        while (const auto* lf =
                   static_cast<const char*>(std::memchr(buf.data() + begin, '\n', end - begin))) {
            std::size_t lineEnd = static_cast<std::size_t>(lf - buf.data());
            const std::size_t next = lineEnd + 1;
            // For "ab\r\n" at begin 0, the LF is at 3, lineEnd drops to 2 and next is 4. The check
            // against begin keeps an empty line from looking at a byte before its start.
            if (lineEnd > begin && buf[lineEnd - 1] == '\r')
                --lineEnd;
            out.write(buf.data() + begin, lineEnd - begin);
            out.write("\r\n", 2);
            begin = next;
        }
    }
    // A last line without LF still gets its CR LF.
    if (begin < end) {
        out.write(buf.data() + begin, end - begin);
        out.write("\r\n", 2);
    }
    ::close(fd);
}

} // namespace

int main(int argc, char** argv)
{
    int first = 1;
    const bool sync = argc > 1 && std::strcmp(argv[1], "--sync") == 0;
    if (sync)
        ++first;
    if (argc - first < 2) {
        std::fprintf(stderr, "usage: %s [--sync] OUT IN...\n", argv[0]);
        return 2;
    }
    const std::string target = argv[first];
    // Beside the target, rename stays within one file system, and the target remains readable as
    // an input until then.
    const std::string written = sync ? target + ".floor-tmp" : target;
    const int fd = ::open(written.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        fail(written);
    Output out(fd);
    for (int i = first + 1; i < argc; ++i)
        copyLines(argv[i], out);
    out.flush();
    if (sync) {
        // The data must reach the disk before the rename, or a crash could leave the target's name
        // on incomplete content.
        if (::fdatasync(fd) != 0)
            fail("fdatasync");
        if (::rename(written.c_str(), target.c_str()) != 0)
            fail("rename");
        const std::size_t slash = target.rfind('/');
        // "a/b.txt" gives "a/", "/b.txt" gives "/", and a bare name gives ".".
        const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    if (::close(fd) != 0)
        fail("close");
    return 0;
}

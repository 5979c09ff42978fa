// The Windows side of the test support: no tmpfs and no immutable folders there, so the cases that need them
// skip as they do on a Linux without root.
#include "TestSupport.h"

#include "platform/System.h"

#include <cstdio>
#include <stdexcept>

namespace lindquay::test {

namespace fs = std::filesystem;

TempDir::TempDir()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[40];
        std::snprintf(name, sizeof name, "lindquay-test-%016llx",
                      static_cast<unsigned long long>(platform::randomBits()));
        const fs::path candidate = fs::temp_directory_path() / name;
        std::error_code ec;
        if (fs::create_directory(candidate, ec)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

SmallDisk::SmallDisk(const std::string&) : path_(dir_.path() / "disk")
{
    fs::create_directory(path_);
}

SmallDisk::~SmallDisk() = default;

void SmallDisk::fill(std::uintmax_t) {}

NoNewFiles::NoNewFiles(fs::path folder) : folder_(std::move(folder)) {}

NoNewFiles::~NoNewFiles() = default;

} // namespace lindquay::test

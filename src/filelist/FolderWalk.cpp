#include "filelist/FolderWalk.h"

#include "textio/Utf8.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include <unicode/uchar.h>

namespace lindquay {

namespace fs = std::filesystem;

namespace {

constexpr char kSeparator = '/';

// Case-folded code points of a UTF-8 name; bytes that are no UTF-8 stay themselves.
std::u32string fold(std::string_view s)
{
    std::u32string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t length = 1;
        const char32_t c = utf8::decode(s.substr(i), length);
        out.push_back(c == utf8::kInvalid
                          ? 0x110000 + static_cast<unsigned char>(s[i])
                          : static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT)));
        i += length;
    }
    return out;
}

void withSeparator(std::string& folder)
{
    if (folder.empty() || folder.back() != kSeparator)
        folder.push_back(kSeparator);
}

bool isRegularFile(const fs::directory_entry& entry)
{
    std::error_code ec;
    return entry.is_regular_file(ec) && !ec;
}

} // namespace

std::string fileExtension(std::string_view name)
{
    const auto dot = name.rfind('.');
    return std::string(dot == std::string_view::npos ? name : name.substr(dot));
}

std::string extensionString(const std::vector<std::string>& patterns)
{
    std::string out;
    for (const auto& pattern : patterns)
        out += pattern + "?";
    return out;
}

bool matchesExtension(std::string_view name, std::string_view extString)
{
    const std::u32string needle = fold(fileExtension(name) + "?");
    return fold(extString).find(needle) != std::u32string::npos;
}

void flatWalk(std::string folder, std::string_view extString, std::vector<std::string>& list)
{
    withSeparator(folder);
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (isRegularFile(*it) && matchesExtension(name, extString))
            list.push_back(folder + name);
    }
}

void recursiveWalk(std::string folder, std::string_view extString, std::vector<std::string>& list)
{
    withSeparator(folder);
    std::vector<std::string> subfolders;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code statusEc;
        const bool isLink = it->is_symlink(statusEc);
        if (!statusEc && !isLink && it->is_directory(statusEc) && !statusEc) {
            subfolders.push_back(folder + name);
            continue;
        }
        if (isLink && it->is_directory(statusEc))
            continue; // a link to a folder is neither entered nor listed
        if (isRegularFile(*it) && matchesExtension(name, extString))
            list.push_back(folder + name);
    }
    for (std::string& sub : subfolders)
        recursiveWalk(std::move(sub), extString, list);
}

} // namespace lindquay

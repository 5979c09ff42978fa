/*
 * Walks folders and appends the files whose names fit the patterns to the caller's list. The flat
 * and recursive walks both gather a folder's matching names first, then hand them to listFiles,
 * which sorts them and appends those that firstTime has not met. The set behind firstTime lives as
 * long as the walk object, so one file reached through two calls is still listed once. Directory
 * errors are held in error codes and end or skip only the part they concern.
 */
#include "filelist/FolderWalk.h"

#include "platform/Files.h"
#include "platform/Paths.h"
#include "textio/Utf8.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <system_error>
#include <utility>

#include <unicode/uchar.h>
#include <unicode/ucol.h>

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
        // Code points end at 0x10FFFF, so an invalid byte is moved past them and cannot equal a
        // real character: byte 0xFF becomes 0x1100FF.
        out.push_back(c == utf8::kInvalid
                          ? 0x110000 + static_cast<unsigned char>(s[i])
                          : static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT)));
        i += length;
    }
    return out;
}

void withSeparator(std::string& folder)
{
    // The empty test guards back(), and turns an empty folder into "/".
    if (folder.empty() || folder.back() != kSeparator)
        folder.push_back(kSeparator);
}

bool isRegularFile(const fs::directory_entry& entry)
{
    // The query follows links, so a link to a regular file counts as one; an entry that cannot be
    // examined does not.
    std::error_code ec;
    return entry.is_regular_file(ec) && !ec;
}

} // namespace

std::string fileExtension(std::string_view name)
{
    // "a.tar.gz" gives ".gz", and ".profile" gives itself.
    const auto dot = name.rfind('.');
    return std::string(dot == std::string_view::npos ? name : name.substr(dot));
}

NamePatterns::NamePatterns(const std::vector<std::string>& patterns, StarRule rule)
{
    for (const std::string& pattern : patterns) {
        if (rule == StarRule::Shell && (pattern == "*" || pattern == "*.*")) {
            (pattern == "*" ? anyName_ : anyExtension_) = true;
            continue;
        }
        // Every pattern begins with "*." (the dialog and the CLI see to it); that "*" stands for the rest.
        const std::string_view ending = std::string_view(pattern).substr(pattern.rfind('*', 0) == 0 ? 1 : 0);
        // Under Literal a bare "*" leaves nothing here and is dropped; kept, an empty ending would
        // fit every non-empty name.
        if (!ending.empty())
            endings_.push_back(fold(ending));
    }
}

bool NamePatterns::matches(std::string_view name) const
{
    if (anyName_)
        return true;
    if (anyExtension_) {
        // "a.b" passes, while ".b" and "a." do not and can still match an ending below.
        const std::size_t dot = name.rfind('.');
        if (dot != std::string_view::npos && dot > 0 && dot + 1 < name.size())
            return true;
    }
    const std::u32string folded = fold(name);
    return std::any_of(endings_.begin(), endings_.end(), [&](const std::u32string& ending) {
        // The strict size test keeps a file named just ".txt" out of "*.txt".
        return folded.size() > ending.size() &&
               folded.compare(folded.size() - ending.size(), ending.size(), ending) == 0;
    });
}

struct NaturalOrder::Collator
{
    UCollator* collator = nullptr;
    ~Collator()
    {
        if (collator)
            ucol_close(collator);
    }
};

NaturalOrder::NaturalOrder() : collator_(std::make_unique<Collator>())
{
    UErrorCode status = U_ZERO_ERROR;
    // The root order: the same on every machine, whatever its language.
    collator_->collator = ucol_open("", &status);
    if (U_FAILURE(status)) {
        // Without a collator, operator() falls back to plain byte order.
        collator_->collator = nullptr;
        return;
    }
    ucol_setAttribute(collator_->collator, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
}

// Defined here because unique_ptr needs the complete Collator to delete it.
NaturalOrder::~NaturalOrder() = default;

bool NaturalOrder::operator()(const std::string& a, const std::string& b) const
{
    if (collator_->collator) {
        UErrorCode status = U_ZERO_ERROR;
        const UCollationResult r =
            ucol_strcollUTF8(collator_->collator, a.data(), static_cast<int32_t>(a.size()), b.data(),
                             static_cast<int32_t>(b.size()), &status);
        // Names such as "file01" and "file1" collate as equal, so their bytes decide.
        if (U_SUCCESS(status) && r != UCOL_EQUAL)
            return r == UCOL_LESS;
    }
    return a < b;
}

// Only a reference to list is kept, so it must outlive the walk.
FolderWalk::FolderWalk(const std::vector<std::string>& patterns, std::vector<std::string>& list,
                       StarRule rule)
    : patterns_(patterns, rule), list_(list)
{
}

bool FolderWalk::firstTime(const std::string& path)
{
    std::error_code ec;
    const platform::FileId id = platform::status(platform::pathOf(path), ec).id;
    // A file that cannot be examined is listed: the job then says what is wrong with it.
    return ec || seen_.emplace(id.device, id.inode).second;
}

void FolderWalk::listFiles(const std::string& folder, std::vector<std::string>& names)
{
    // Sorting comes before the duplicate check, so of two names for one file in a folder the first
    // in order is listed. The comparator cannot be copied, hence std::cref.
    std::sort(names.begin(), names.end(), std::cref(order_));
    for (const std::string& name : names) {
        std::string path = folder + name;
        if (firstTime(path))
            list_.push_back(std::move(path));
    }
}

void FolderWalk::flat(std::string folder)
{
    withSeparator(folder);
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(platform::pathOf(folder), ec);
    // An error while advancing ends the loop, and the names found so far are still listed.
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::string name = platform::textOf(it->path().filename());
        if (isRegularFile(*it) && patterns_.matches(name))
            names.push_back(std::move(name));
    }
    listFiles(folder, names);
}

void FolderWalk::recursive(std::string folder)
{
    withSeparator(folder);
    std::vector<std::string> names;
    std::vector<std::string> subfolders;
    std::error_code ec;
    fs::directory_iterator it(platform::pathOf(folder), ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::string name = platform::textOf(it->path().filename());
        std::error_code statusEc;
        // Links are recognised before is_directory, which follows them; otherwise a link to a
        // parent folder could make the recursion circle.
        const bool isLink = it->is_symlink(statusEc);
        if (!statusEc && !isLink && it->is_directory(statusEc) && !statusEc) {
            subfolders.push_back(std::move(name));
            continue;
        }
        if (isLink && it->is_directory(statusEc))
            continue; // a link to a folder is neither entered nor listed
        if (isRegularFile(*it) && patterns_.matches(name))
            names.push_back(std::move(name));
    }
    listFiles(folder, names);
    std::sort(subfolders.begin(), subfolders.end(), std::cref(order_));
    // The folder already ends in "/", so the subfolder's name can be joined directly.
    for (const std::string& sub : subfolders)
        recursive(folder + sub);
}

} // namespace lindquay

#pragma once

#include "textio/TextCodec.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lindquay {

// A pattern that PCRE2 refuses to compile. what() is the text shown to the user:
// "正则表达式有误（第 5 个字符）：missing closing parenthesis", the position counted in characters from 1.
class PatternError : public std::runtime_error
{
public:
    PatternError(std::size_t position, const std::string& reason);
    std::size_t position() const { return position_; }

private:
    std::size_t position_;
};

// The error for a pattern that pcre2_compile refused with code, offset bytes into it.
PatternError compileError(std::string_view pattern, int code, std::size_t offset);

// PCRE2 gave up on a line: its match limit, depth limit, heap limit or JIT stack was exhausted. A job never
// treats this as "no match"; it stops (PatternStopped). what() is PCRE2's own reason.
class PatternLimitHit : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// What stops a job when the pattern hit PCRE2's limits on line number of path; what() names both. rewriting:
// the file was being rewritten, and has been left as it was.
class PatternStopped : public std::runtime_error
{
public:
    PatternStopped(const PatternLimitHit& hit, const std::filesystem::path& path, std::int64_t number,
                   bool rewriting);
};

// A Perl-compatible regular expression compiled once per job (PCRE2 with its JIT) for counting its matches in
// the lines of one encoding. Lines are matched as UTF-8 with Unicode properties, so \d, \w and [[:alpha:]]
// take in Chinese and full-width text: a UTF-8 file's lines as they are (a line with invalid UTF-8 is still
// matched; its invalid bytes match nothing), other encodings' lines converted to UTF-8 for matching only
// (an undecodable byte is seen as U+FFFD). With ignoreCase the match is PCRE2's Unicode caseless one.
// Not thread-safe: one matcher per job.
class PatternMatcher
{
public:
    // pattern: UTF-8, as typed. The codec must outlive the matcher. Throws PatternError.
    PatternMatcher(std::string_view pattern, bool ignoreCase, const TextCodec& codec);
    ~PatternMatcher();
    PatternMatcher(PatternMatcher&&) noexcept;
    PatternMatcher& operator=(PatternMatcher&&) noexcept;

    // Non-overlapping matches in line (in the codec's encoding), left to right, counted up to limit (counting
    // stops there). An empty match counts once and the search goes on one character after it. Throws
    // PatternLimitHit.
    std::int64_t count(std::string_view line, std::int64_t limit) const;

    // Whether findInLines can search many lines at once: the lines are UTF-8 and nothing in the pattern can
    // match a line end or look past one (no $, \A, \z, lookaround, negated class, \s, \D, \W and the like).
    bool searchesLines() const { return lines_ != nullptr; }
    // In text of whole lines, each but perhaps the last ended by LF: a place at or after from (a line's
    // start) in the first line that may hold a match, or npos: where a match begins, or a byte that every
    // match holds. A line that holds a match on its own holds such a place, its LF counted with it; the line
    // still decides (count()), but for a match found whole within it: end is set to where that match ends,
    // else to npos. Throws PatternLimitHit.
    std::size_t findInLines(std::string_view text, std::size_t from, std::size_t* end) const;

    // For tests: a lower match limit than PCRE2's default, so that a runaway pattern stops sooner.
    void setMatchLimit(std::uint32_t limit);

private:
    std::int64_t countUtf8(std::string_view text, std::int64_t limit) const;

    struct Compiled;
    std::unique_ptr<Compiled> compiled_;
    std::unique_ptr<Compiled> lines_; // the pattern for findInLines, where it can serve
    int required_ = -1; // a byte every match holds, when the match has no first byte to look for
    const TextCodec* codec_;
    mutable std::string converted_; // the current line as UTF-8, for encodings other than UTF-8
};

// Whether the pattern matches text at least minCount times (a signed comparison: a count of 0 or less is
// always met).
bool CountPatternMatch(std::string_view text, const PatternMatcher& pattern, std::int32_t minCount);

// The version of PCRE2 the program runs with, e.g. "10.42".
std::string pcre2Version();

} // namespace lindquay

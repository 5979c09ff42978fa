#pragma once

#include "textio/TextCodec.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lindquay {

// A replacement text that names a group the pattern lacks, or uses "$" in a way PCRE2 does not take. what()
// is the message shown to the user.
class ReplacementError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Whether the characters on either side of a place in a text are parts of one word, by Unicode's word
// boundary rules (UAX #29, without a dictionary): letters and digits hold together, so do Katakana, an
// apostrophe or a full stop between two letters ("don't") and a comma or full stop between digits ("3.14");
// every other pair is a boundary. Han and Hiragana characters are words of one character each, so a key
// beside Chinese text is a whole word. before and after are the text's characters up to the place and from
// it (at most two on each side matter), as code points.
bool isWordBoundary(char32_t before2, char32_t before1, char32_t after1, char32_t after2);
// No character there (the line's start or end).
inline constexpr char32_t kNoChar = 0xFFFFFFFF;

// What to replace and how: the key, the replacement, and the panel's switches.
struct ReplaceRule
{
    std::string key;             // UTF-8, as typed; not empty
    std::string replacement;     // UTF-8, as typed
    bool regex = false;          // key is a PCRE2 pattern, replacement takes "$" forms
    bool ignoreCase = false;     // Unicode simple case folding (PCRE2's caseless matching)
    bool wholeWord = false;      // a match must begin and end at word boundaries
    std::int64_t maxPerLine = 0; // at most this many replacements in a line; 0: all
};

// Replaces the matches of a rule in the lines of one encoding. A plain key matches exactly its characters
// (spaces included) and is replaced by the replacement as typed; a pattern's replacement takes PCRE2's
// substitution forms: $$ for "$", $N or ${N} for group N (0: the whole match), $NAME or ${NAME} for a named
// group, $*MARK or ${*MARK} for the last (*MARK) name; a backslash is an ordinary character in both. An unset
// group inserts nothing. Matches go from left to right without overlapping; an empty match (a pattern such
// as "^" or "x*") is replaced too, and the search goes on one character further. Only the matched bytes
// change: the rest of the line goes out as it was, undecodable bytes included.
// Not thread-safe: one replacer per worker and encoding.
class LineReplacer
{
public:
    // The codec must outlive the replacer. Throws PatternError for a pattern PCRE2 refuses and
    // ReplacementError for a replacement it would refuse with that pattern, or that the encoding cannot
    // express.
    LineReplacer(const ReplaceRule& rule, const TextCodec& codec);
    ~LineReplacer();
    LineReplacer(LineReplacer&&) noexcept;
    LineReplacer& operator=(LineReplacer&&) noexcept;

    // The number of replacements made in line; when more than 0, out holds the new line (in the codec's
    // encoding). Throws PatternLimitHit when PCRE2 gives up on the line.
    std::int64_t apply(std::string_view line, std::string& out) const;

    // When a plain key's bytes are absent from a text, so are its matches: the bytes to look for, or empty
    // when that does not hold (a pattern, a key compared without case).
    std::string_view requiredBytes() const { return literal_ ? std::string_view(key_) : std::string_view(); }

    // For tests: a lower match limit than PCRE2's default.
    void setMatchLimit(std::uint32_t limit);

private:
    std::int64_t applyLiteral(std::string_view line, std::string& out) const;
    std::int64_t applyPattern(std::string_view line, std::string& out) const;
    // Whether [begin, end) of a UTF-8 text begins and ends on word boundaries.
    bool wholeWordAt(std::string_view text, std::size_t begin, std::size_t end) const;
    // Whether [begin, end) of a line in the codec's encoding does.
    bool wholeWordInLine(std::string_view line, std::size_t begin, std::size_t end) const;

    struct Compiled;
    const TextCodec* codec_;
    ReplaceRule rule_;
    bool literal_ = false;    // a plain key compared by its bytes
    bool impossible_ = false; // the key cannot occur in this encoding
    std::string key_;         // literal_: the key in the codec's encoding
    std::string with_;        // literal_: the replacement in the codec's encoding
    std::unique_ptr<Compiled> compiled_;
    mutable std::string converted_;             // a line as UTF-8, for encodings other than UTF-8
    mutable std::vector<std::uint32_t> origin_; // for each byte of converted_, its offset in the line
};

} // namespace lindquay

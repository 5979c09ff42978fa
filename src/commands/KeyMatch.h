#pragma once

#include "textio/ByteSearch.h"
#include "textio/LineReader.h"
#include "textio/TextCodec.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lindquay {

// A key prepared once per job for counting its occurrences in lines of one encoding. Every character position
// at which the key begins counts once, so overlapping occurrences all count. Characters are those of the
// codec; an undecodable byte is a character of its own that equals only the same byte. Exact comparison
// compares each character as the file holds it (its bytes); with ignoreCase, characters are compared after
// simple case folding (one character to one). Not thread-safe: one matcher per job.
//
// Most lines do not hold the key's bytes at all, so a byte search answers them without decoding; only lines
// in which a byte match might not be a character match are walked character by character.
class KeyMatcher
{
public:
    // key: non-empty, in the codec's encoding. The codec must outlive the matcher.
    KeyMatcher(std::string key, bool ignoreCase, const TextCodec& codec);

    // A key typed into a panel (UTF-8). A key holding a character that the encoding cannot express, or bytes
    // that are no UTF-8, occurs in no line.
    static KeyMatcher fromPanel(std::string_view keyUtf8, bool ignoreCase, const TextCodec& codec);

    // Occurrences of the key in text, counted up to limit (counting stops there).
    std::int64_t count(std::string_view text, std::int64_t limit) const;

    // Whether every occurrence in a text contains the key's bytes, so that a text without them holds none.
    bool byteSearchDecides() const { return !ignoreCase_ && !impossible_; }
    // The first place at or after from where the key's bytes occur in text, or npos.
    std::size_t findBytes(std::string_view text, std::size_t from = 0) const { return find(text, from); }

    // Whether findCandidate picks out, in a text of many lines, the places that an occurrence may hold.
    bool hasCandidateSearch() const;
    // The first place at or after from of bytes that every occurrence of the key holds (the key's own, or
    // those of one of its characters), so that a line without such a place holds none; npos when there is
    // none. Only where hasCandidateSearch(). Where the place begins an occurrence whatever text is around it,
    // end is set to where it ends, else to npos.
    std::size_t findCandidate(std::string_view text, std::size_t from, std::size_t* end) const;

private:
    std::size_t find(std::string_view text, std::size_t from) const;
    std::int64_t countBytes(std::string_view text, std::size_t first, std::int64_t limit) const;
    std::int64_t countByChars(std::string_view text, std::size_t first, std::int64_t limit) const;
    std::size_t findAsciiFolded(std::string_view text, std::size_t from) const;
    std::int64_t countAsciiFolded(std::string_view text, std::size_t first, std::int64_t limit) const;
    std::int64_t countFolded(std::string_view text, std::int64_t limit) const;

    const TextCodec* codec_;
    std::string key_;
    bool ignoreCase_;
    bool impossible_ = false;
    std::vector<std::size_t> keyCharLengths_; // byte length of each character of key_
    bool bytesAreChars_ = false;              // every byte match is a character match (UTF-8 and a valid key)
    bool trusted_ = false;                    // each character has one byte form (UTF-8, GB18030)

    std::u32string folded_;    // the key's characters, case-folded
    std::string asciiFolded_;  // folded_ as bytes, when every folded character is ASCII
    bool foldedAscii_ = false; // every folded character is ASCII
    bool asciiClosed_ = false; // ... and no non-ASCII character folds onto any of them
    std::string anchor_;       // bytes that every match must contain (empty: none known)
    ByteNeedle keyNeedle_;     // key_
    ByteNeedle foldedNeedle_;  // asciiFolded_, either case
    ByteNeedle anchorNeedle_;  // anchor_
    mutable std::u32string lineFolded_;
};

// Decides the lines of one reader. The bytes the reader has read ahead are searched for the key in bulk, so
// the lines before the next place where its bytes occur are answered without a search of their own.
class ReaderKeyMatch
{
public:
    ReaderKeyMatch(const KeyMatcher& key, const LineReader& reader)
        : key_(key), reader_(reader), byteSearch_(key.byteSearchDecides())
    {
    }
    // Call once for every line, right after reader.next() returned it.
    bool matches(std::string_view line, std::int32_t minCount)
    {
        const std::uint64_t start = lineStart_;
        lineStart_ = reader_.bytesConsumed();
        // Known free of the key's bytes: nothing was found in the searched stretch before this line's end.
        const std::uint64_t end = start + line.size();
        if (byteSearch_ && minCount > 0 && end <= searchedTo_ && hit_ >= end)
            return false;
        return decide(line, minCount);
    }

private:
    bool decide(std::string_view line, std::int32_t minCount);

    static constexpr std::uint64_t kNone = UINT64_MAX;
    const KeyMatcher& key_;
    const LineReader& reader_;
    std::uint64_t lineStart_ = 0;  // file offset of the line to come
    std::uint64_t searchedTo_ = 0; // the read-ahead has been searched up to here
    std::uint64_t hit_ = kNone;    // the first place found there, or kNone
    bool byteSearch_;
};

// Whether key occurs in text at least minCount times (a signed comparison: a count of 0 or less is always
// met).
bool CountKeyMatch(std::string_view text, const KeyMatcher& key, std::int32_t minCount);
// The same for one text; key is non-empty and in the codec's encoding.
bool CountKeyMatch(std::string_view text, std::string_view key, std::int32_t minCount, bool ignoreCase,
                   const TextCodec& codec);

} // namespace lindquay

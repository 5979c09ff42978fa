#pragma once

#include "textio/TextCodec.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lindquay {

class BranchUi;
struct JobContext;
struct FileForm;
enum class BranchEnd;

// The Line head and tail panel's entries.
struct HeadTailPanel
{
    enum class Separator { Tab, Space, None };

    bool lineNumbers = true; // false: the custom head text
    std::string headText;
    Separator separator = Separator::Tab; // after the line number
    bool titleRow = false;                // "行号" on the first line
    std::string tailText;
    bool trimStart = false; // spaces, TABs and full-width spaces leave the start of the line first
    bool trimEnd = false;   // ... and its end
};

// Checks the panel, then rewrites every listed file.
BranchEnd runHeadTail(HeadTailPanel panel, JobContext& context, BranchUi& ui);

// The head step: completes the beginning of a line with a head text. A line that already begins with the text
// keeps it; otherwise the longest final part of the text that the line begins with is not repeated.
// Comparison is exact, character by character in the codec's encoding.
class HeadStep
{
public:
    // head: non-empty, in the codec's encoding. The codec must outlive the step.
    HeadStep(std::string head, const TextCodec& codec);
    // The first characters of the head text that go in front of line (possibly none).
    std::string_view missingPart(std::string_view line) const;

private:
    bool startsWithFrom(std::string_view line, std::size_t k) const;

    std::string head_;
    const TextCodec* codec_;
    std::vector<std::size_t> starts_; // byte offset of every character, and the length at the end
    bool fast_ = false;               // a byte match is a character match
};

// The tail step: completes the end of a line with a tail text, the mirror of the head step.
class TailStep
{
public:
    TailStep(std::string tail, const TextCodec& codec);
    // The last characters of the tail text that go after line (possibly none).
    std::string_view missingPart(std::string_view line) const;
    // The tail text's length in bytes.
    std::size_t size() const { return tail_.size(); }

private:
    bool endsWithUpTo(std::string_view line, std::size_t k) const;

    std::string tail_;
    const TextCodec* codec_;
    std::vector<std::size_t> starts_;
    bool ascii_ = false;
    bool valid_ = false; // no undecodable byte
};

// The numbering step: "行号" on the first line of a file when asked for, then 1, 2, 3 ..., each followed by
// the separator.
class LineNumbering
{
public:
    // title: "行号" in the file's encoding; separator: TAB, a space or nothing.
    LineNumbering(std::string title, bool titleRow, std::string separator);
    void startFile() { counter_ = 1; }
    // The prefix of the next line.
    std::string_view next();

private:
    std::string title_;
    bool titleRow_;
    std::string separator_;
    std::int64_t counter_ = 1;
    std::int64_t shown_ = -1; // the number prefix_ holds, or -1
    std::string prefix_;
};

// The trimming step: removes spaces, TABs and full-width spaces (U+3000) from the start and/or the end of a
// line, whole characters in the codec's encoding.
class TrimStep
{
public:
    TrimStep(bool start, bool end, const TextCodec& codec);
    std::string_view trimmed(std::string_view line) const;

private:
    bool isBlankAt(std::string_view rest, std::size_t& length) const;

    bool start_;
    bool end_;
    const TextCodec* codec_;
    std::vector<std::string> blanks_; // the blank characters the encoding holds, in its bytes
    bool fromTheEnd_ = false;         // a blank found at the end is a whole character
};

// The steps of one job: trimming (or none), a head step or a numbering step (or neither), then a tail step
// (or none).
struct HeadTailSteps
{
    std::optional<TrimStep> trim;
    std::optional<HeadStep> head;
    std::optional<LineNumbering> numbering;
    std::optional<TailStep> tail;
};

// Rewrites the file at path once, every line through the steps that stepsFor gives for its form (their texts
// in its encoding).
void HeadTailFile(const std::string& path, const std::function<HeadTailSteps&(const FileForm&)>& stepsFor,
                  const JobContext& context, std::size_t index);

} // namespace lindquay

#pragma once

#include "commands/BranchUi.h"
#include "commands/Entry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace lindquay {

// The checks the branches run on their panels' entries, written once so that every branch, the window and
// lindquay-cli refuse the same text with the same message.

// How an entry's text is used, which decides whether spaces fill it in.
enum class TextUse {
    AsTyped, // a keyword, a head or tail text: its spaces are part of it, so only "" is missing
    Trimmed, // a number, a folder, a file name: spaces around it mean nothing, so spaces alone are missing
};

// Whether the entry's text counts as not filled in.
bool isMissing(std::string_view text, TextUse use);

// What a failed check shows: its message, then the caret in an entry or a picker opened.
struct Refusal
{
    std::string message;
    BranchUi::Icon icon = BranchUi::Icon::Information;
    std::optional<Entry> focus;
    std::optional<BranchUi::Picker> picker;

    // A refusal's message (with the warning icon: the job did not run) that puts the caret in focus, or
    // leaves it where it is.
    static Refusal inform(std::string text, std::optional<Entry> focus = std::nullopt)
    {
        return {std::move(text), BranchUi::Icon::Warning, focus, std::nullopt};
    }
    // A question followed by the picker that answers it.
    static Refusal ask(std::string text, BranchUi::Picker picker)
    {
        return {std::move(text), BranchUi::Icon::Question, std::nullopt, picker};
    }
};

// Shows the refusal through ui; returns BranchEnd::Refused for the branch to return.
BranchEnd refuse(BranchUi& ui, const Refusal& refusal);

// The refusal when text is missing, by the rule for its use; nullopt when it is filled in.
std::optional<Refusal> requireText(std::string_view text, TextUse use, const Refusal& whenMissing);

// A box that takes a whole number: the entry, its label as the panel reads it, and the numbers it takes.
struct NumberEntry
{
    Entry entry;
    const char* label; // "每…行拆分为一个文件"
    std::int32_t min;
    std::int32_t max;
};

// The number box of that entry; throws std::logic_error for an entry that takes no number.
const NumberEntry& numberEntry(Entry entry);
// Whether the entry takes a number.
bool takesNumber(Entry entry);

// A checked value, or the refusal that the check gave instead.
template <typename T> class Checked
{
public:
    Checked(T value) : value_(std::move(value)) {}
    Checked(Refusal refusal) : refusal_(std::move(refusal)) {}

    explicit operator bool() const { return value_.has_value(); }
    const T& operator*() const { return *value_; }
    const Refusal& refusal() const { return *refusal_; }

private:
    std::optional<T> value_;
    std::optional<Refusal> refusal_;
};

// The number in a number box's text (spaces around it allowed), or the refusal that names the entry's range
// and puts the caret in it: for text that is no whole number and for a number outside the range alike. A
// blank box is the branch's to decide first (isMissing with TextUse::Trimmed).
Checked<std::int32_t> checkNumber(std::string_view text, Entry entry);

// A keyword count (Delete lines, Find lines): a blank box means 1, which is written back into it; else the
// number as checkNumber takes it. A count below 1 is refused, since every line would meet it.
Checked<std::int32_t> checkKeyCount(std::string& count, Entry entry, BranchUi& ui);

// A keyword box: the key is used exactly as typed, so it is missing only when empty; a plain key holding a
// line break is refused too, since no line holds one (a pattern may still match without one).
struct KeyEntry
{
    Entry entry;
    const char* label;   // "删除含关键字"
    const char* missing; // the message for an empty key
};

// The key box of that entry; throws std::logic_error for an entry that is not one.
const KeyEntry& keyEntry(Entry entry);

// The refusal for a key that cannot be searched for; nullopt when it can.
std::optional<Refusal> checkKey(std::string_view key, bool regex, Entry entry);

} // namespace lindquay

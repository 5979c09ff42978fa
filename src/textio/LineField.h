#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lindquay {

// Which part of a line Sort lines and Remove duplicates compare: the whole line, or its K-th field (counted
// from 1) between separators.
struct FieldChoice
{
    enum class Separator : unsigned char {
        Tab,   // each TAB ends a field
        Comma, // CSV: a field in double quotes may hold commas, and "" in it stands for one quote
        Space, // fields are runs of non-space characters; any run of spaces separates them
        Text,  // each occurrence of text ends a field
    };
    std::size_t index = 0; // 0: the whole line
    Separator separator = Separator::Tab;
    std::string text; // Separator::Text: the separator, in the lines' encoding; never empty

    bool wholeLine() const { return index == 0; }
};

// The chosen field of line (the line itself for the whole line); a line with fewer fields has an empty one
// there. A quoted CSV field comes without its quotes, put together in scratch. The separators are ASCII or
// text in the lines' encoding; in UTF-8 and GB18030 an ASCII byte is never part of another character.
std::string_view cutField(std::string_view line, const FieldChoice& choice, std::string& scratch);

} // namespace lindquay

#pragma once

#include "commands/Checks.h"
#include "commands/Entry.h"
#include "textio/LineField.h"

#include <string>

namespace lindquay {

// 按第 K 列 of Sort lines and Remove duplicates: which field of each line is compared.
struct FieldEntries
{
    std::string column; // blank: the whole line
    FieldChoice::Separator separator = FieldChoice::Separator::Tab;
    std::string separatorText; // Separator::Text, in UTF-8 as typed

    bool wholeLine() const { return isMissing(column, TextUse::Trimmed); }
};

// The field the entries choose (its text still UTF-8), or the refusal: a column that is no number in range,
// or a typed separator left empty.
Checked<FieldChoice> checkField(const FieldEntries& entries, Entry column, Entry separator);

} // namespace lindquay

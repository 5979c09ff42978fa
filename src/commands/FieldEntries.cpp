/*
 * Turns the typed column and separator into a FieldChoice, or returns the first refusal met.
 */
#include "commands/FieldEntries.h"

namespace lindquay {

Checked<FieldChoice> checkField(const FieldEntries& entries, Entry column, Entry separator)
{
    FieldChoice choice;
    // A blank column ends here with the default choice, so an empty typed separator is not
    // refused.
    if (entries.wholeLine())
        return choice;
    const auto index = checkNumber(entries.column, column);
    if (!index)
        return index.refusal();
    // Tested untrimmed: a single space is a valid separator.
    if (entries.separator == FieldChoice::Separator::Text && entries.separatorText.empty())
        return Refusal::inform("请输入列之间的分隔符！", separator);
    choice.index = static_cast<std::size_t>(*index);
    choice.separator = entries.separator;
    choice.text = entries.separatorText;
    return choice;
}

} // namespace lindquay

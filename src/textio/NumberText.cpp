/*
 * Parses the numbers typed into boxes and builds the matching messages; parsing works on views of
 * the caller's text and copies nothing.
 */
#include "textio/NumberText.h"

#include <charconv>

namespace lindquay {

std::string_view trimSpaces(std::string_view text)
{
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

std::optional<std::int64_t> parseWholeNumber(std::string_view text, std::int64_t min, std::int64_t max)
{
    text = trimSpaces(text);
    // from_chars takes a minus sign but no plus, so one leading plus is dropped here.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty() || text.front() == ' ')
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A value too big for 64 bits sets ec, and "12x" stops before the end; both give nullopt, as
    // does a value outside min..max.
    if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max)
        return std::nullopt;
    return value;
}

std::string invalidNumberMessage(std::string_view boxLabel, std::int64_t min, std::int64_t max)
{
    return "“" + std::string(boxLabel) + "”中应填写 " + std::to_string(min) + " 至 " + std::to_string(max) +
           " 之间的整数，请重新输入！";
}

std::string lineBreakInKeyMessage(std::string_view boxLabel)
{
    return "“" + std::string(boxLabel) + "”中含有换行符，而一行之中不会有换行符，请重新输入！";
}

std::string groupedNumber(std::uint64_t n)
{
    const std::string digits = std::to_string(n);
    std::string text;
    text.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where a multiple of three digits remains: 1234567 gets one at i = 1 (6
        // left) and i = 4 (3 left).
        if (i > 0 && (digits.size() - i) % 3 == 0)
            text += ',';
        text += digits[i];
    }
    return text;
}

} // namespace lindquay

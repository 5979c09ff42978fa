#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lindquay {

// Removes spaces (only U+0020) at both ends, as the panels' checks do.
std::string_view trimSpaces(std::string_view text);

// A whole number in the given range, with spaces around it and an optional sign allowed; nullopt for anything
// else.
std::optional<std::int64_t> parseWholeNumber(std::string_view text, std::int64_t min, std::int64_t max);
inline std::optional<std::int32_t> parseInt32(std::string_view text)
{
    auto v = parseWholeNumber(text, INT32_MIN, INT32_MAX);
    return v ? std::optional<std::int32_t>(static_cast<std::int32_t>(*v)) : std::nullopt;
}
inline std::optional<std::int16_t> parseInt16(std::string_view text)
{
    auto v = parseWholeNumber(text, INT16_MIN, INT16_MAX);
    return v ? std::optional<std::int16_t>(static_cast<std::int16_t>(*v)) : std::nullopt;
}

// n with its digits grouped in threes by commas: "1,234,567".
std::string groupedNumber(std::uint64_t n);

// The message for a number box whose text is no whole number in range. boxLabel names the box as the panel
// reads, for instance "每…行拆分为一个文件".
std::string invalidNumberMessage(std::string_view boxLabel, std::int64_t min, std::int64_t max);

// The message for a key box whose text holds a line break, which no line can hold.
std::string lineBreakInKeyMessage(std::string_view boxLabel);

} // namespace lindquay

/*
 * Cuts one field, counted from 1, out of a line. The choice selects one of three scanners: exact
 * separators, runs of spaces, or CSV with quotes. A missing field and an empty one both come back
 * as an empty view. The result points into the line, or into scratch for a quoted CSV field, so it
 * lasts only while that text is unchanged.
 */
#include "textio/LineField.h"

namespace lindquay {

namespace {

// One CSV field from at (which it moves past the comma that ends it, or to the end); quoted, it is unquoted
// into scratch.
std::string_view csvField(std::string_view line, std::size_t& at, std::string& scratch)
{
    // For "a""b"x,c the doubled quote becomes one quote and the x after the closing quote is kept:
    // the field is a"bx and at moves to 8, the c.
    if (at < line.size() && line[at] == '"') {
        scratch.clear();
        std::size_t i = at + 1;
        for (;;) {
            const std::size_t quote = line.find('"', i);
            if (quote == std::string_view::npos) {
                // No closing quote: the rest of the line is the field.
                scratch.append(line.substr(i));
                at = line.size() + 1;
                return scratch;
            }
            scratch.append(line.substr(i, quote - i));
            if (quote + 1 < line.size() && line[quote + 1] == '"') {
                scratch += '"';
                i = quote + 2;
                continue;
            }
            // Whatever stands between the closing quote and the comma belongs to the field as it is.
            const std::size_t comma = line.find(',', quote + 1);
            const std::size_t end = comma == std::string_view::npos ? line.size() : comma;
            scratch.append(line.substr(quote + 1, end - quote - 1));
            at = end + 1;
            return scratch;
        }
    }
    const std::size_t comma = line.find(',', at);
    const std::size_t end = comma == std::string_view::npos ? line.size() : comma;
    const std::string_view field = line.substr(at, end - at);
    at = end + 1;
    return field;
}

// Neighbouring separators enclose an empty field, unlike in spacedField. The separator must not be
// empty, or the search would never advance; cutField sees to that.
std::string_view separatedField(std::string_view line, std::string_view separator, std::size_t index)
{
    std::size_t at = 0;
    for (std::size_t k = 1; k < index; ++k) {
        const std::size_t next = line.find(separator, at);
        if (next == std::string_view::npos)
            return {};
        at = next + separator.size();
    }
    const std::size_t end = line.find(separator, at);
    return line.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
}

// Leading spaces and runs of them count as one gap: in "  a  b " field 2 is b, and field 3 is
// missing because only a space is left.
std::string_view spacedField(std::string_view line, std::size_t index)
{
    std::size_t at = 0;
    for (std::size_t k = 1;; ++k) {
        at = line.find_first_not_of(' ', at);
        if (at == std::string_view::npos)
            return {};
        const std::size_t end = line.find(' ', at);
        if (k == index)
            return line.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (end == std::string_view::npos)
            return {};
        at = end;
    }
}

} // namespace

std::string_view cutField(std::string_view line, const FieldChoice& choice, std::string& scratch)
{
    if (choice.wholeLine())
        return line;
    switch (choice.separator) {
    case FieldChoice::Separator::Tab:
        return separatedField(line, "\t", choice.index);
    case FieldChoice::Separator::Text:
        return choice.text.empty() ? line : separatedField(line, choice.text, choice.index);
    case FieldChoice::Separator::Space:
        return spacedField(line, choice.index);
    case FieldChoice::Separator::Comma:
        break;
    }
    std::size_t at = 0;
    // at equal to the size still means a field: "a," has size 2, and after the first field at is
    // 2, giving an empty second one. That one moves at to 3, which ends the loop.
    for (std::size_t k = 1; at <= line.size(); ++k) {
        const std::string_view field = csvField(line, at, scratch);
        if (k == choice.index)
            return field;
    }
    return {};
}

} // namespace lindquay

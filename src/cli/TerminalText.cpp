/*
 * Rewrites names and messages so that control characters appear as visible escapes instead of
 * acting on the terminal. Both public functions walk the text character by character through
 * forEachChar, which decodes UTF-8 and marks bytes that do not decode. terminalText looks for
 * names between the Chinese quotation marks, passes each to quotedName, and treats the text around
 * them with a milder rule of its own.
 */
#include "cli/TerminalText.h"

#include "textio/Utf8.h"

namespace lindquay::cli {

namespace {

// Each mark is several bytes long in UTF-8, so the search below steps over it by size(), not by
// one.
const std::string_view kOpen = "“";
const std::string_view kClose = "”";

// Writes two digits every time, so 0x07 gives \x07. The byte must be unsigned: a negative char
// would index outside the digits.
void appendHex(std::string& out, unsigned char byte)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    out += "\\x";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
}

// A character a terminal acts on rather than shows: C0, DEL and C1 (U+0080 to U+009F, which some terminals
// take as escape sequences).
bool isControl(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Calls each(start, length, c) for every character of text; c is utf8::kInvalid for a byte that is not
// UTF-8, with length 1.
template <class Each> void forEachChar(std::string_view text, Each each)
{
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 1;
        const auto byte = static_cast<unsigned char>(text[i]);
        // ASCII is taken as it is, with length still 1; decode sets the length for the rest.
        const char32_t c = byte < 0x80 ? byte : utf8::decode(text.substr(i), length);
        each(i, length, c);
        i += length;
    }
}

// A quote or backslash alone is no reason to quote: it's comes back unchanged, and its quote is
// escaped only when something else in the name forces the $'...' form.
bool needsQuoting(std::string_view name)
{
    bool needs = false;
    forEachChar(name, [&](std::size_t, std::size_t, char32_t c) {
        needs = needs || c == utf8::kInvalid || isControl(c);
    });
    return needs;
}

} // namespace

std::string quotedName(std::string_view name)
{
    if (!needsQuoting(name))
        return std::string(name);
    std::string out = "$'";
    forEachChar(name, [&](std::size_t at, std::size_t length, char32_t c) {
        // Has to come before the control test, since ESC, line end, TAB and CR are control
        // characters too and would come out as hex. Each return ends only this character's call,
        // and the walk goes on.
        switch (c) {
        case U'\x1b':
            out += "\\e";
            return;
        case U'\n':
            out += "\\n";
            return;
        case U'\t':
            out += "\\t";
            return;
        case U'\r':
            out += "\\r";
            return;
        case U'\\':
            out += "\\\\";
            return;
        case U'\'':
            out += "\\'";
            return;
        default:
            break;
        }
        if (c == utf8::kInvalid || isControl(c)) {
            // Goes byte by byte because a C1 character has two bytes in UTF-8: U+009B comes out as
            // \xc2\x9b.
            for (std::size_t k = 0; k < length; ++k)
                appendHex(out, static_cast<unsigned char>(name[at + k]));
            return;
        }
        out.append(name.substr(at, length));
    });
    out += '\'';
    return out;
}

std::string terminalText(std::string_view message)
{
    std::string out;
    out.reserve(message.size());
    std::size_t at = 0;
    // For text outside names. The line end stays, so a message may have several lines, and ESC
    // shows as \x1b here, not as \e.
    const auto plain = [&](std::string_view text) {
        forEachChar(text, [&](std::size_t i, std::size_t length, char32_t c) {
            if (c != U'\n' && c != utf8::kInvalid && isControl(c)) {
                for (std::size_t k = 0; k < length; ++k)
                    appendHex(out, static_cast<unsigned char>(text[i + k]));
            } else {
                out.append(text.substr(i, length));
            }
        });
    };
    while (at < message.size()) {
        const std::size_t open = message.find(kOpen, at);
        if (open == std::string_view::npos)
            break;
        const std::size_t start = open + kOpen.size();
        const std::size_t close = message.find(kClose, start);
        // An opening mark without a closing one starts no name; the rest, mark included, goes
        // through plain after the loop.
        if (close == std::string_view::npos)
            break;
        // Includes the opening mark itself. In "a “b” c" open is 2, start 5 and close 6: bytes 0
        // to 4 go through plain, "b" through quotedName, and the search resumes at 9.
        plain(message.substr(at, start - at));
        out += quotedName(message.substr(start, close - start));
        out.append(kClose);
        at = close + kClose.size();
    }
    // When the message ends with a closing mark, at equals its size and this adds nothing.
    plain(message.substr(at));
    return out;
}

} // namespace lindquay::cli

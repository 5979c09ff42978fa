#pragma once
// Files in the forms people send (an encoding, a byte order mark, a line end each), shared by the tests that
// take every form through the commands.
#include "textio/TextCodec.h"
#include "textio/Utf16.h"

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace lindquay::test::forms {

struct Fixture
{
    const char* name;
    std::string encoding; // UTF-8, GB18030, UTF-16LE, UTF-16BE
    bool bom;
    std::vector<std::string> lines; // as UTF-8
    std::vector<std::string> ends;  // the terminator after each line; "" for a last line without one
    std::string described;          // the form as the job reports it
};

inline void PrintTo(const Fixture& f, std::ostream* os)
{
    *os << f.name;
}

inline std::string encode(const std::string& utf8, const std::string& encoding)
{
    if (encoding == "UTF-8")
        return utf8;
    if (encoding == "UTF-16LE" || encoding == "UTF-16BE") {
        Utf16Encoder encoder(encoding == "UTF-16BE");
        std::string out(Utf16Encoder::maxOutput(utf8.size()), '\0');
        std::size_t n = encoder.encode(utf8.data(), utf8.size(), out.data());
        n += encoder.finish(out.data() + n);
        out.resize(n);
        return out;
    }
    return TextCodec(encoding).fromUtf8(utf8);
}

inline std::string bomOf(const std::string& encoding)
{
    if (encoding == "UTF-8")
        return "\xEF\xBB\xBF";
    if (encoding == "UTF-16LE")
        return "\xFF\xFE";
    if (encoding == "UTF-16BE")
        return "\xFE\xFF";
    return "\x84\x31\x95\x33";
}

// The bytes of lines in a fixture's form, every line ended with end.
inline std::string bytesOf(const Fixture& f, const std::vector<std::string>& lines, const std::string& end)
{
    std::string text;
    for (const auto& line : lines)
        text += line + end;
    return (f.bom ? bomOf(f.encoding) : std::string()) + encode(text, f.encoding);
}

// The fixture's bytes with the lines for which drop holds left out: each line kept with its own line end.
inline std::string keptBytes(const Fixture& f, const std::function<bool(const std::string&)>& drop)
{
    std::string text;
    for (std::size_t i = 0; i < f.lines.size(); ++i) {
        if (!drop(f.lines[i]))
            text += f.lines[i] + f.ends[i];
    }
    return (f.bom ? bomOf(f.encoding) : std::string()) + encode(text, f.encoding);
}

inline std::string originalBytes(const Fixture& f)
{
    return keptBytes(f, [](const std::string&) { return false; });
}

// What a rewrite ends every line with: the file's first line end.
inline std::string keptEnd(const Fixture& f)
{
    return f.ends.empty() || f.ends[0].empty() ? "\r\n" : f.ends[0];
}

// Whether the fixture's lines end both in CR LF and in LF.
inline bool mixedEnds(const Fixture& f)
{
    return std::find(f.ends.begin(), f.ends.end(), "\r\n") != f.ends.end() &&
           std::find(f.ends.begin(), f.ends.end(), "\n") != f.ends.end();
}

inline const std::vector<std::string> kLines = {"标题 title", "中文 行", "",        "abc",
                                                "中文 行",    " \t",     "末行 end"};

inline std::vector<std::string> repeated(const std::string& end, std::size_t n)
{
    return std::vector<std::string>(n, end);
}

inline std::vector<std::string> longAsciiStart()
{
    // Far more ASCII than a short look at the start would read before the first GBK character.
    std::vector<std::string> lines;
    for (int i = 0; i < 30000; ++i)
        lines.push_back("plain ascii line number " + std::to_string(i) + " of the export");
    lines.insert(lines.end(), kLines.begin(), kLines.end());
    return lines;
}

inline std::vector<Fixture> fixtures()
{
    const std::size_t n = kLines.size();
    std::vector<std::string> mixed = repeated("\n", n);
    mixed[0] = "\r\n";
    mixed[3] = "\r\n";
    std::vector<std::string> unterminated = repeated("\n", n);
    unterminated.back() = "";
    const std::vector<std::string> ascii = longAsciiStart();
    return {
        {"utf8_lf", "UTF-8", false, kLines, repeated("\n", n), "UTF-8, LF"},
        {"utf8_bom_crlf", "UTF-8", true, kLines, repeated("\r\n", n), "UTF-8 BOM, CR LF"},
        {"utf16le_bom_crlf_as_notepad_saves", "UTF-16LE", true, kLines, repeated("\r\n", n),
         "UTF-16LE BOM, CR LF"},
        {"utf16be_bom_lf", "UTF-16BE", true, kLines, repeated("\n", n), "UTF-16BE BOM, LF"},
        {"gbk_crlf", "GB18030", false, kLines, repeated("\r\n", n), "GB18030, CR LF"},
        {"mixed_crlf_and_lf", "UTF-8", false, kLines, mixed, "UTF-8, CR LF"},
        {"no_final_line_end", "UTF-8", false, kLines, unterminated, "UTF-8, LF"},
        {"gbk_after_a_long_ascii_start", "GB18030", false, ascii, repeated("\n", ascii.size()),
         "GB18030, LF"},
    };
}

} // namespace lindquay::test::forms

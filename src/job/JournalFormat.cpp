/*
 * Writes and reads the fields of journal records and makes paths absolute for them. escape() keeps
 * the separators out of a field; splitFields() cuts a line at its tabs and restores each field.
 */
#include "job/JournalFormat.h"

#include <system_error>

namespace lindquay::journal {

namespace fs = std::filesystem;

std::string escape(std::string_view field)
{
    std::string out;
    out.reserve(field.size());
    for (const char c : field) {
        // Escaping "%" too lets a path that really contains "%09" come back unchanged, by way of
        // "%2509".
        if (c == '%')
            out += "%25";
        else if (c == '\t')
            out += "%09";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    return out;
}

namespace {

std::string unescape(std::string_view field)
{
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '%' && i + 2 < field.size()) {
            const std::string_view code = field.substr(i + 1, 2);
            if (code == "25" || code == "09" || code == "0A") {
                out += code == "25" ? '%' : code == "09" ? '\t' : '\n';
                i += 2;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

} // namespace

std::vector<std::string> splitFields(std::string_view line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        // Cutting comes before unescaping, so a restored tab cannot split a field. An empty line
        // gives one empty field.
        fields.push_back(unescape(line.substr(start, tab == std::string_view::npos ? tab : tab - start)));
        if (tab == std::string_view::npos)
            return fields;
        start = tab + 1;
    }
}

fs::path absolutePath(const fs::path& path)
{
    std::error_code ec;
    const fs::path absolute = fs::absolute(path.empty() ? fs::path(".") : path, ec);
    // On failure the path is returned as given.
    return ec ? path : absolute;
}

} // namespace lindquay::journal

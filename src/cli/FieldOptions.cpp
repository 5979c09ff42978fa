/*
 * Describes the two options that pick a field to compare and turns their parsed values into a
 * panel's field entries. A command adds the specs from fieldOptions to its own list, and its panel
 * builder later hands the parsed options to readFieldOptions. The option names tie the two
 * functions together, so a name changed in one must be changed in the other.
 */
#include "cli/FieldOptions.h"

namespace lindquay::cli {

std::vector<OptionSpec> fieldOptions(Entry column, Entry separator)
{
    return {
        numberFor(column, "field", "K",
                  "compare only the K-th field of each line (from 1); a line without "
                  "it has an empty one there"),
        valued(ValueKind::Text, "separator", "SEP",
               "what separates the fields: tab (default), comma (CSV: quoted fields may hold commas), space "
               "(any run of spaces), or any other text as it stands")
            .fills(separator)};
}

bool readFieldOptions(const Options& options, FieldEntries& entries, std::string& error)
{
    // Refused before entries is touched, so a caller that gets false finds it as it was.
    if (options.has("separator") && !options.has("field")) {
        error = "--separator goes with --field";
        return false;
    }
    entries.column = options.value("field");
    // The three words are compared whole, and anything else is the separator itself: "comma"
    // selects Separator::Comma, while "," becomes Separator::Text with separatorText ",".
    const std::string separator = options.value("separator", "tab");
    if (separator == "tab") {
        entries.separator = FieldChoice::Separator::Tab;
    } else if (separator == "comma") {
        entries.separator = FieldChoice::Separator::Comma;
    } else if (separator == "space") {
        entries.separator = FieldChoice::Separator::Space;
    } else {
        entries.separator = FieldChoice::Separator::Text;
        entries.separatorText = separator;
    }
    return true;
}

} // namespace lindquay::cli

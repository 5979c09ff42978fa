/*
 * Builds the table entry of the sort command, including the field options it takes from
 * FieldOptions. The list of specs is put together in steps and moved into the entry, and the
 * entry's function makes a SortPanel from the parsed options. That function can fail only in
 * readFieldOptions, which also supplies the error text.
 */
#include "cli/CliCommand.h"
#include "cli/FieldOptions.h"

namespace lindquay::cli {

CliCommand sortCommand()
{
    std::vector<OptionSpec> options = {
        choice("order", "ORDER", {"bytes", "nocase", "natural", "pinyin", "stroke", "length"},
               "bytes (default), nocase: ignoring letter case, natural: numbers by their value, pinyin or "
               "stroke: Chinese by sound or by strokes, length: by the number of characters (ties by bytes)"),
        flag("descending", "largest first")};
    // The returned vector lives until the loop ends, so its elements can be moved out. They are
    // added here, between --descending and --reverse-file, to keep that place in the list.
    for (OptionSpec& option : fieldOptions(Entry::SortField, Entry::SortSeparator))
        options.push_back(std::move(option));
    options.push_back(flag("reverse-file", "reverse the file's own order of lines, without sorting"));
    options.push_back(flag("shuffle", "put the lines in a random order, each order as likely"));
    options.push_back(
        numberFor(Entry::SortSeed, "seed", "N", "with --shuffle: the same N gives the same order"));
    return {"sort",
            "sort the lines of every file (by their bytes unless --order says otherwise), reverse or shuffle "
            "them",
            "[--order bytes|nocase|natural|pinyin|stroke|length] [--descending] [--field K [--separator "
            "SEP]] | --reverse-file | --shuffle [--seed N]",
            std::move(options), [](const Options& o, std::string& error) -> std::optional<Panel> {
                SortPanel panel;
                panel.descending = o.has("descending");
                // "bytes" has no branch below and leaves panel.order at the value SortPanel starts
                // with. A new order needs its word in the choice list above as well as a branch
                // here; without the branch it would be taken silently as that starting value.
                const std::string order = o.value("order", "bytes");
                if (order == "nocase")
                    panel.order = SortOrder::NoCase;
                else if (order == "natural")
                    panel.order = SortOrder::Natural;
                else if (order == "pinyin")
                    panel.order = SortOrder::Pinyin;
                else if (order == "stroke")
                    panel.order = SortOrder::Stroke;
                else if (order == "length")
                    panel.order = SortOrder::Length;
                // error is already set when this returns false, so the builder only has to give up
                // the panel.
                if (!readFieldOptions(o, panel.field, error))
                    return std::nullopt;
                panel.reverseFile = o.has("reverse-file");
                panel.shuffle = o.has("shuffle");
                panel.seed = o.value("seed");
                return panel;
            }};
}

} // namespace lindquay::cli

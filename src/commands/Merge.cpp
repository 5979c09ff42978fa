#include "commands/Merge.h"

#include "commands/Branch.h"
#include "textio/LineReader.h"
#include "textio/NumberText.h"
#include "textio/Progress.h"
#include "textio/SafeRewrite.h"

#include <vector>

namespace lindquay {

BranchEnd runMerge(MergePanel panel, JobContext& context, BranchUi& ui)
{
    using Icon = BranchUi::Icon;
    if (trimSpaces(panel.outputFile.native()).empty()) {
        ui.showMessage("请输入合并后的新文件名称？", Icon::Question);
        ui.openPicker(BranchUi::Picker::MergeOutFile);
        return BranchEnd::Refused;
    }
    std::int16_t blankLines = 0;
    if (!trimSpaces(panel.blankLines).empty()) {
        const auto parsed = parseInt16(panel.blankLines);
        if (!parsed || *parsed < 0) {
            ui.showMessage(invalidNumberMessage("文件之间插入…条空行", 0, INT16_MAX), Icon::Information);
            ui.setFocus(Entry::BlankLines);
            return BranchEnd::Refused;
        }
        blankLines = *parsed;
    }

    checkListedFiles(context);

    ui.setBusy(true);
    // The output replaces its file only once it is complete, so it may also be one of the listed files.
    SafeRewrite output(panel.outputFile, context.work(), context.lineEnding, nullptr, context.recorder());
    LineWriter& out = output.out();
    // The inputs count as done once the output holds them.
    std::vector<FileFigures> inputs;
    std::uint64_t written = 0;
    for (std::size_t index = 0; index < context.files.size(); ++index) {
        LineReader reader(context.files[index]);
        FileProgress progress(context, index, reader);
        std::string_view line;
        while (reader.next(line)) {
            progress.line();
            out.writeLine(line);
        }
        reader.close();
        out.writeBlankLines(blankLines);
        progress.done();
        inputs.push_back(context.figures(index, context.files[index]));
        inputs.back().linesRead = progress.lines();
        written += progress.lines() + static_cast<std::uint64_t>(blankLines);
    }
    output.commit();
    for (auto& figures : inputs)
        context.fileDone(std::move(figures));
    FileFigures result = context.figures(context.files.size(), output.target().string());
    result.role = "output";
    result.linesWritten = written;
    context.fileDone(std::move(result));
    return BranchEnd::Completed;
}

} // namespace lindquay

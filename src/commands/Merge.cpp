#include "commands/Merge.h"

#include "commands/Checks.h"
#include "commands/JobRunner.h"
#include "job/FileProgress.h"
#include "job/Preview.h"
#include "job/SafeRewrite.h"
#include "platform/Paths.h"
#include "textio/ByteSearch.h"
#include "textio/EncodingCheck.h"
#include "textio/FileError.h"
#include "textio/LineReader.h"
#include "textio/TextCodec.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace lindquay {

namespace {

bool isUtf16(Storage storage)
{
    return storage != Storage::Bytes;
}

// How the lines of one listed file go into an output of another form: as they stand where the two forms
// hold text alike, else converted, character by character. A byte that is no text in the file's encoding,
// or a character the output's encoding cannot hold, stops the job before the output replaces anything.
class LineConversion
{
public:
    LineConversion(const FileForm& from, const FileForm& to, const JobContext& context)
        : from_(from), to_(to), fromCodec_(context.codecFor(from)), toCodec_(context.codecFor(to))
    {
        // UTF-16 is seen as UTF-8, so between UTF-8 and UTF-16 only the validity of the bytes matters.
        sameText_ = from.codec == to.codec &&
                    (from.storage == to.storage || (isUtf16(from.storage) && isUtf16(to.storage)));
        utf8Both_ = fromCodec_.isUtf8() && toCodec_.isUtf8();
    }

    // Whether lines go into the output as they stand.
    bool unchanged() const { return sameText_; }

    // The line as the output holds it; number and path name it in a failure.
    std::string_view convert(std::string_view line, std::int64_t number, const std::string& path)
    {
        if (sameText_ || isAscii(line))
            return line;
        if (utf8Both_) {
            if (!checkUtf8(line))
                fail(path, number,
                     "中有在 " + from_.encoding + " 中无效的字节，无法写入 " + to_.encoding + " 的输出文件");
            return line;
        }
        if (!fromCodec_.toUtf8Exactly(line, utf8_))
            fail(path, number,
                 "中有在 " + from_.encoding + " 中无效的字节，无法写入 " + to_.encoding + " 的输出文件");
        return fromUtf8(utf8_, path, "第 " + std::to_string(number) + " 行");
    }

    // UTF-8 text as the output holds it; where names the text in a failure ("第 3 行").
    std::string_view fromUtf8(const std::string& text, const std::string& path, const std::string& where)
    {
        if (toCodec_.isUtf8() || isAscii(text))
            return text;
        bool lossless = true;
        converted_ = toCodec_.fromUtf8(text, &lossless);
        if (!lossless)
            failAt(path, where + "中有 " + to_.encoding + " 无法表示的字符");
        return converted_;
    }

    [[noreturn]] static void fail(const std::string& path, std::int64_t number, const std::string& what)
    {
        failAt(path, "第 " + std::to_string(number) + " 行" + what);
    }
    [[noreturn]] static void failAt(const std::string& path, const std::string& what)
    {
        throw FileError("合并文件", platform::pathOf(path), what + "。合并已停止，输出文件没有改动");
    }

private:
    const FileForm& from_;
    const FileForm& to_;
    const TextCodec& fromCodec_;
    const TextCodec& toCodec_;
    bool sameText_ = false;
    bool utf8Both_ = false;
    std::string utf8_;
    std::string converted_;
};

} // namespace

std::string mergeHeading(const std::string& name)
{
    return "==> " + name + " <==";
}

BranchEnd runMerge(MergePanel panel, JobContext& context, BranchUi& ui)
{
    if (const auto missing =
            requireText(platform::textOf(panel.outputFile), TextUse::Trimmed,
                        Refusal::ask("请输入合并后的新文件名称？", BranchUi::Picker::MergeOutFile)))
        return refuse(ui, *missing);
    // A blank box means no blank lines.
    std::int16_t blankLines = 0;
    if (!isMissing(panel.blankLines, TextUse::Trimmed)) {
        const auto parsed = checkNumber(panel.blankLines, Entry::BlankLines);
        if (!parsed)
            return refuse(ui, parsed.refusal());
        blankLines = static_cast<std::int16_t>(*parsed);
    }

    checkListedFiles(context);

    ui.setBusy(true);
    // The output takes the form of the first listed file, and replaces its file only once it is complete,
    // so it may also be one of the listed files.
    std::optional<FileForm> outForm;
    std::unique_ptr<SafeRewrite> output;
    // The inputs count as done once the output holds them.
    std::vector<FileFigures> inputs;
    std::uint64_t written = 0;
    // In a preview the output is only measured.
    const bool preview = context.previewing();
    std::uint64_t outBytes = 0;
    std::uint64_t endBytes = 0;
    // Names are in the file system's encoding; the heading is made as UTF-8 text.
    const TextCodec names(TextCodec::pathEncodingName());
    std::string heading;
    for (std::size_t index = 0; index < context.files.size(); ++index) {
        const std::string& path = context.files[index];
        LineReader reader(platform::pathOf(path), context.formChoice());
        if (!outForm && preview) {
            outForm = reader.form();
            outBytes = outForm->bom.size();
            endBytes = storedBytes(outForm->lineEnding == LineEnding::CrLf ? "\r\n" : "\n", outForm->storage);
        }
        if (!output && !preview) {
            outForm = reader.form();
            // A symlink that the user named as the output is followed: the user chose that path.
            output = std::make_unique<SafeRewrite>(panel.outputFile, context.work(), *outForm, nullptr,
                                                   context.recorder(), context.rewriteLinks());
            output->out().writeBehind();
        }
        LineWriter* out = output ? &output->out() : nullptr;
        // A file the detector judges to be in a single-byte encoding would be converted as GB18030 into
        // something else: it is named rather than merged, and the encoding can be chosen in the options.
        // Lines converted into the first file's doubtful encoding are as wrong.
        const FileForm& form = reader.form();
        if ((!form.likely.empty() || !outForm->likely.empty()) && form.encoding != outForm->encoding) {
            const bool first = form.likely.empty();
            const FileForm& doubtful = first ? *outForm : form;
            throw FileError("合并文件", platform::pathOf(first ? context.files.front() : path),
                            "文件按 " + doubtful.encoding + " 读取，但它可能是 " + doubtful.likely +
                                " 编码。合并已停止，输出文件没有改动；请在“选项”中选择文件的编码后再合并");
        }
        LineConversion conversion(reader.form(), *outForm, context);
        FileProgress progress(context, index, reader);
        KeptLines kept(reader, conversion.unchanged());
        if (panel.nameLines) {
            heading = mergeHeading(names.isUtf8() ? path : names.toUtf8(path));
            const std::string_view shownHeading = conversion.fromUtf8(heading, path, "文件名");
            if (out)
                out->writeLine(shownHeading);
            else
                outBytes += storedBytes(shownHeading, outForm->storage) + endBytes;
            ++written;
        }
        // Lines that go into the output as they stand, line end for line end, are copied a buffer's run at a
        // time (UTF-16 as stored, into an output of the same byte order); a line ended otherwise than the
        // output ends its lines goes on its own.
        const bool asRead = conversion.unchanged() && form.storage == outForm->storage &&
                            (form.storage == Storage::Bytes || reader.keepsStoredLines());
        const bool crlf = outForm->lineEnding == LineEnding::CrLf;
        std::int64_t number = 0;
        std::string_view line;
        for (;;) {
            if (asRead) {
                const std::string_view ahead = reader.readAhead();
                if (const LineRun run = wholeLines(ahead, crlf, SIZE_MAX, ahead.size()); run.lines > 0) {
                    if (form.storage != Storage::Bytes) {
                        const std::string_view stored = reader.passStoredLines(run.bytes, run.lines, crlf);
                        if (out)
                            out->writeStoredLines(stored);
                        else
                            outBytes += stored.size();
                    } else {
                        if (out)
                            out->writeLines(ahead.substr(0, run.bytes));
                        else
                            outBytes += run.bytes;
                        reader.passLines(run.bytes, run.lines, crlf);
                    }
                    progress.addLines(run.lines);
                    number += static_cast<std::int64_t>(run.lines);
                    continue;
                }
            }
            if (!reader.next(line))
                break;
            progress.line();
            const std::string_view converted = conversion.convert(line, ++number, path);
            if (out)
                kept.write(*out, converted);
            else
                outBytes += storedBytes(converted, outForm->storage) + endBytes;
        }
        if (!reader.trailing().empty())
            LineConversion::fail(path, number + 1, "（文件末尾）多出一个字节，不是完整的 UTF-16 字符");
        reader.close();
        if (out)
            out->writeBlankLines(blankLines);
        else
            outBytes += endBytes * static_cast<std::uint64_t>(blankLines);
        progress.done();
        inputs.push_back(context.figures(index, path, &reader.form()));
        inputs.back().linesRead = progress.lines();
        written += progress.lines() + static_cast<std::uint64_t>(blankLines);
    }
    if (preview) {
        for (auto& figures : inputs)
            context.fileDone(std::move(figures));
        FilePreview made;
        made.index = context.files.size();
        made.path = platform::textOf(panel.outputFile);
        made.outcome = FilePreview::Outcome::Creates;
        made.formAfter = outForm->describeWritten();
        made.creates.push_back({made.path, outBytes, written});
        context.preview->fileDone(std::move(made), nullptr);
        return BranchEnd::Completed;
    }
    output->commit();
    for (auto& figures : inputs)
        context.fileDone(std::move(figures));
    FileFigures result = context.figures(context.files.size(), platform::textOf(output->target()), &*outForm);
    result.role = "output";
    result.linesWritten = written;
    context.fileDone(std::move(result));
    return BranchEnd::Completed;
}

} // namespace lindquay

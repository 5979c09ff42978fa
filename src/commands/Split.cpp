#include "commands/Split.h"

#include "commands/Branch.h"
#include "textio/FileError.h"
#include "textio/LineReader.h"
#include "textio/NumberText.h"
#include "textio/Progress.h"
#include "textio/SafeRewrite.h"
#include "textio/Utf8.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>

namespace lindquay {

namespace fs = std::filesystem;

namespace {

constexpr char kSeparator = '/';
// Title lines up to this size are kept in memory for the pieces; larger ones are copied from the scratch
// file.
constexpr std::uintmax_t kTitleInMemory = 8u << 20;

const std::string kAskLines = "请输入以多少行作为一个拆分单元？";
const std::string kAskOutDir = "请选择分拆后新文件输出目录？";
const std::string kAskNameChars = "请输入提取新文件首行的前多少个字符作为文件名？";
// ".txt" ends every piece's name.
constexpr std::size_t kNameEnding = 4;
const std::string kRetype = "请重新输入！";

bool removedFromName(char32_t c)
{
    switch (c) {
    case U'?':
    case U'\\':
    case U'/':
    case U'\t':
    case U':':
    case U'"':
    case U'|':
    case U'<':
    case U'>':
        return true;
    default:
        return false;
    }
}

// The longest file name the folder takes, in bytes; a folder that does not exist yet gets the limit of the
// nearest one above it that does.
std::size_t nameLimitOf(const std::string& folder)
{
    fs::path path = folder;
    for (;;) {
        const long limit = ::pathconf(path.empty() ? "." : path.c_str(), _PC_NAME_MAX);
        if (limit > 0)
            return static_cast<std::size_t>(limit);
        if (path.empty() || path == path.parent_path())
            return 255;
        path = path.parent_path();
    }
}

std::string nameTooLongMessage(std::size_t limit)
{
    return "分割后新文件名的长度超出系统文件名长度限制（最长 " + std::to_string(limit) + " 字节）！";
}

// Copies the scratch file's bytes (the title lines) to the front of a piece; returns the lines copied.
std::uint64_t copyTemplate(const fs::path& scratch, LineWriter& piece)
{
    LineReader reader(scratch);
    std::string_view line;
    std::uint64_t lines = 0;
    // The scratch file was written by us with one line end throughout, so lines come back as they went in.
    while (reader.next(line)) {
        piece.writeLine(line);
        ++lines;
    }
    return lines;
}

} // namespace

std::string GetFileTitle(std::string_view path)
{
    const auto slash = path.rfind(kSeparator);
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

std::string firstLineName(std::string_view line, std::int32_t maxChars, const TextCodec& codec,
                          const TextCodec& fsCodec, std::size_t nameLimit)
{
    // The cleaning works on characters: in double-byte encodings a trail byte may look like "\" or "|".
    std::u32string chars;
    for (std::size_t i = 0; i < line.size();) {
        std::size_t length = 1;
        const char32_t c = codec.decodeChar(line.substr(i), length);
        if (c != U'*')
            chars.push_back(c);
        i += length;
    }
    const auto first = chars.find_first_not_of(U' ');
    if (first == std::u32string::npos)
        return {};
    chars = chars.substr(first, chars.find_last_not_of(U' ') - first + 1);
    std::u32string cleaned;
    for (const char32_t c : chars) {
        if (!removedFromName(c))
            cleaned.push_back(c);
    }
    if (cleaned.size() > static_cast<std::size_t>(maxChars))
        cleaned.resize(static_cast<std::size_t>(maxChars));

    // Into the file system's encoding. NUL and other control characters have no place in a file name, and a
    // byte the file's encoding cannot decode becomes "_".
    std::string name;
    for (char32_t c : cleaned) {
        if (c >= TextCodec::kUndecodable)
            c = U'_';
        if (c < 0x20 || c == 0x7F)
            continue;
        utf8::append(name, c);
    }
    if (!fsCodec.isUtf8())
        name = fsCodec.fromUtf8(name);

    // Leave room for ".txt" and cut at a character boundary.
    const std::size_t room = nameLimit > kNameEnding ? nameLimit - kNameEnding : 0;
    if (name.size() > room) {
        std::size_t cut = 0;
        while (cut < name.size()) {
            const std::size_t next = cut + fsCodec.charLength(std::string_view(name).substr(cut));
            if (next > room)
                break;
            cut = next;
        }
        name.resize(cut);
    }
    if (name == "." || name == "..")
        return {};
    return name;
}

void SplitFile(const std::string& source, const std::string& outDir, std::int32_t n, std::int32_t k,
               std::int32_t h, const JobContext& context, std::size_t index, const TextCodec& codec)
{
    const fs::path scratch = scratchPath(context.dataDir);

    // Every missing level of the output folder is made, not only the last.
    std::error_code made;
    fs::create_directories(outDir, made);
    if (made)
        FileError::fromErrorCode("创建文件夹", outDir, made);

    LineReader reader(source);
    FileProgress progress(context, index, reader);
    const std::string title = GetFileTitle(source);
    const std::size_t nameLimit = nameLimitOf(outDir);
    const TextCodec fsCodec(TextCodec::systemEncodingName());

    // Title lines go into the scratch file; every piece starts as a copy of it.
    std::int64_t i = 0;
    std::string_view line;
    bool haveLine = false;
    {
        LineWriter scratchOut(LineWriter::createFile(scratch), scratch, context.lineEnding);
        while (i < h && (haveLine = reader.next(line))) {
            progress.line();
            scratchOut.writeLine(line);
            ++i;
        }
        scratchOut.close();
    }
    std::error_code ec;
    const std::uintmax_t titleSize = fs::file_size(scratch, ec);
    std::string titleBytes;
    const bool titleInMemory = !ec && titleSize <= kTitleInMemory;
    if (titleInMemory && titleSize > 0) {
        LineReader titleReader(scratch);
        std::string_view t;
        const char* end = context.lineEnding == LineEnding::CrLf ? "\r\n" : "\n";
        while (titleReader.next(t)) {
            titleBytes.append(t);
            titleBytes.append(end);
        }
    }

    auto numberedPath = [&](std::int64_t b) { return outDir + title + "-" + std::to_string(b) + ".txt"; };
    // A piece takes its name only when it is whole, and one that replaces a file keeps that file for undo.
    std::unique_ptr<SafeRewrite> piece;
    FileFigures figures = context.figures(index, source);
    std::int64_t b = 1;
    // Lines still to go into the current piece; 0 starts the next one. Counting down spares a division per
    // line.
    std::int64_t room = 0;
    while (reader.next(line)) {
        progress.line();
        if (room == 0) {
            room = n;
            if (piece)
                piece->commit();
            std::string path;
            if (k != 0) {
                const std::string name = firstLineName(line, k, codec, fsCodec, nameLimit);
                if (!name.empty())
                    path = outDir + name + ".txt";
                // A piece never takes the place of the file being split.
                if (!path.empty() && fs::equivalent(path, source, ec))
                    path.clear();
            }
            if (path.empty())
                path = numberedPath(b);
            piece =
                std::make_unique<SafeRewrite>(path, context.dataDir, context.lineEnding, context.recorder());
            if (titleInMemory) {
                piece->out().writeRaw(titleBytes);
                figures.linesWritten += static_cast<std::uint64_t>(i);
            } else {
                figures.linesWritten += copyTemplate(scratch, piece->out());
            }
            ++figures.pieces;
            ++b;
        }
        piece->out().writeLine(line);
        ++figures.linesWritten;
        --room;
    }
    (void)haveLine;
    if (piece)
        piece->commit();
    reader.close();
    progress.done();
    figures.linesRead = progress.lines();
    context.fileDone(std::move(figures));
}

BranchEnd runSplit(SplitPanel panel, JobContext& context, BranchUi& ui)
{
    using Icon = BranchUi::Icon;
    if (trimSpaces(panel.linesPerPiece).empty()) {
        ui.showMessage(kAskLines, Icon::Information);
        ui.setFocus(Entry::LinesPerPiece);
        return BranchEnd::Refused;
    }
    const auto n = parseInt32(panel.linesPerPiece);
    if (!n || *n <= 0) {
        // 0 lines per piece makes no pieces: ask again as for an empty box.
        ui.showMessage(n ? kAskLines : invalidNumberMessage("每…行拆分为一个文件", 1, INT32_MAX),
                       Icon::Information);
        ui.setFocus(Entry::LinesPerPiece);
        return BranchEnd::Refused;
    }
    std::string outDir = panel.outputDir.native();
    if (trimSpaces(outDir).empty()) {
        ui.showMessage(kAskOutDir, Icon::Question);
        ui.openPicker(BranchUi::Picker::SplitOutDir);
        return BranchEnd::Refused;
    }
    if (panel.firstLineNaming && panel.nameLength.empty()) {
        ui.showMessage(kAskNameChars, Icon::Information);
        return BranchEnd::Refused;
    }
    std::int32_t k = 0;
    if (panel.firstLineNaming) {
        const auto chars = parseInt16(panel.nameLength);
        if (!chars || *chars < 0) {
            ui.showMessage(invalidNumberMessage("提取新文件首行前…字符作为文件名", 0, INT16_MAX),
                           Icon::Information);
            ui.setFocus(Entry::NameLength);
            return BranchEnd::Refused;
        }
        k = *chars;
    }
    // The folder is in the file system's encoding; the panel shows it as text.
    const TextCodec fsCodec(TextCodec::systemEncodingName());
    if (outDir.back() != kSeparator) {
        outDir.push_back(kSeparator);
        ui.setText(Entry::OutputDir, fsCodec.isUtf8() ? outDir : fsCodec.toUtf8(outDir));
    }
    // The name-length test concerns first-line names; under numbered naming the box is disabled and not read.
    // K characters and ".txt" must fit the output folder's name limit even when each character is one byte;
    // longer first lines are cut to fit it in bytes.
    if (panel.firstLineNaming) {
        const std::size_t limit = nameLimitOf(outDir);
        if (static_cast<std::size_t>(k) + kNameEnding > limit) {
            ui.showMessage(nameTooLongMessage(limit), Icon::Information);
            ui.showMessage(kRetype, Icon::Information);
            ui.setText(Entry::NameLength, "");
            ui.setFocus(Entry::NameLength);
            return BranchEnd::Refused;
        }
    }
    std::int32_t h = 0;
    if (!panel.titleLines.empty()) {
        const auto parsed = parseInt32(panel.titleLines);
        if (!parsed || *parsed < 0) {
            ui.showMessage(invalidNumberMessage("前…行作为标题行", 0, INT32_MAX), Icon::Information);
            ui.setFocus(Entry::TitleLines);
            return BranchEnd::Refused;
        }
        h = *parsed;
    }

    const TextCodec codec(context.encoding);
    ui.setBusy(true);
    for (std::size_t index = 0; index < context.files.size(); ++index)
        SplitFile(context.files[index], outDir, *n, k, h, context, index, codec);
    return BranchEnd::Completed;
}

} // namespace lindquay

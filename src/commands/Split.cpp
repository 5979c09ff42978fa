#include "commands/Split.h"

#include "commands/Checks.h"
#include "commands/JobRunner.h"
#include "commands/KeyMatch.h"
#include "commands/PatternMatch.h"
#include "job/FileProgress.h"
#include "job/NewFileBatch.h"
#include "job/Preview.h"
#include "job/SafeRewrite.h"
#include "job/WorkFiles.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "textio/ByteSearch.h"
#include "textio/FileError.h"
#include "textio/LineReader.h"
#include "textio/Utf8.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>

namespace lindquay {

namespace fs = std::filesystem;

namespace {

constexpr char kSeparator = '/';
// Title lines up to this size are kept in memory for the pieces; larger ones are copied from the scratch
// file.
constexpr std::uintmax_t kTitleInMemory = 8u << 20;

const std::string kAskLines = "请输入以多少行作为一个拆分单元？";
const std::string kAskSize = "请输入每个拆分文件最大多少？";
const std::string kAskParts = "请输入平均拆分为多少个文件？";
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

// The longest file name the folder takes, in bytes; a folder that does not exist yet gets the limit of
// the nearest one above it that does.
std::size_t nameLimitOf(const std::string& folder)
{
    fs::path path = platform::pathOf(folder);
    for (;;) {
        std::error_code ec;
        if (const std::size_t limit = platform::longestName(path, ec))
            return limit;
        if (path.empty() || path == path.parent_path())
            return 255;
        path = path.parent_path();
    }
}

std::string nameTooLongMessage(std::size_t limit)
{
    return "分割后新文件名的长度超出系统文件名长度限制（最长 " + std::to_string(limit) + " 字节）！";
}

// The longest start of name, cut where a character of the file system's encoding begins, of at most room
// bytes.
std::string cutToBytes(std::string name, std::size_t room, const TextCodec& fsCodec)
{
    if (name.size() <= room)
        return name;
    std::size_t cut = 0;
    while (cut < name.size()) {
        const std::size_t next = cut + fsCodec.charLength(std::string_view(name).substr(cut));
        if (next > room)
            break;
        cut = next;
    }
    name.resize(cut);
    return name;
}

std::string absoluteText(const std::string& path)
{
    std::error_code ec;
    const fs::path absolute = fs::absolute(platform::pathOf(path), ec);
    return platform::textOf((ec ? platform::pathOf(path) : absolute).lexically_normal());
}

// The file path leads to, when there is one.
std::optional<std::pair<std::uint64_t, std::uint64_t>> fileAt(const std::string& path)
{
    std::error_code ec;
    const platform::FileId id = platform::status(platform::pathOf(path), ec).id;
    if (ec)
        return std::nullopt;
    return std::pair(id.device, id.inode);
}

} // namespace

PieceNames::PieceNames(const std::vector<std::string>& listed)
{
    for (const auto& path : listed) {
        listedPaths_.insert(absoluteText(path));
        if (const auto file = fileAt(path))
            listed_.insert(*file);
    }
}

bool PieceNames::isListed(const std::string& path) const
{
    if (listedPaths_.count(absoluteText(path)) != 0)
        return true;
    const auto file = fileAt(path);
    return file && listed_.count(*file) != 0;
}

bool PieceNames::isTaken(const std::string& path) const
{
    const std::string text = absoluteText(path);
    if (writtenPaths_.count(text) != 0 || listedPaths_.count(text) != 0)
        return true;
    // A link to a piece that is written but not named yet.
    if (const fs::path target = resolveLinks(platform::pathOf(path));
        target != platform::pathOf(path) && writtenPaths_.count(absoluteText(platform::textOf(target))) != 0)
        return true;
    const auto file = fileAt(path);
    return file && (listed_.count(*file) != 0 || written_.count(*file) != 0);
}

std::string PieceNames::claim(const std::string& outDir, const std::string& name, bool mayCut,
                              std::size_t nameLimit, const TextCodec& fsCodec) const
{
    std::string path = outDir + name + ".txt";
    for (long long k = 2; isTaken(path); ++k) {
        const std::string suffix = "-" + std::to_string(k) + ".txt";
        const std::string base =
            mayCut && nameLimit > suffix.size() ? cutToBytes(name, nameLimit - suffix.size(), fsCodec) : name;
        path = outDir + base + suffix;
    }
    return path;
}

void PieceNames::written(const std::string& path)
{
    writtenPaths_.insert(absoluteText(path));
    if (const fs::path target = resolveLinks(platform::pathOf(path)); target != platform::pathOf(path))
        writtenPaths_.insert(absoluteText(platform::textOf(target)));
    if (const auto file = fileAt(path))
        written_.insert(*file);
}

std::string fileTitle(std::string_view path)
{
    // The file name as the system splits the path (Windows takes "\\" as well as "/").
    const std::string whole = platform::textOf(platform::pathOf(path).filename());
    const std::string_view name = whole;
    const auto dot = name.rfind('.');
    return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

std::string firstLineName(std::string_view line, std::int32_t maxChars, const TextCodec& codec,
                          const TextCodec& fsCodec, std::size_t nameLimit)
{
    // The line is cleaned character by character (in double-byte encodings a trail byte may look like "\"
    // or
    // "|"), and only as far as the name needs: a line may be megabytes long. "*" goes first, then the
    // spaces at both ends, then the characters no name may hold; spaces that this last step uncovers
    // stay. So spaces wait until a character follows them: at the end of the line they were outer spaces.
    const auto limit = static_cast<std::size_t>(std::max<std::int32_t>(maxChars, 0));
    std::u32string cleaned;
    std::size_t pendingSpaces = 0;
    bool started = false;
    for (std::size_t i = 0; i < line.size() && cleaned.size() < limit;) {
        std::size_t length = 1;
        const char32_t c = codec.decodeChar(line.substr(i), length);
        i += length;
        if (c == U'*')
            continue;
        if (c == U' ') {
            if (started)
                ++pendingSpaces;
            continue;
        }
        started = true;
        cleaned.append(pendingSpaces, U' ');
        pendingSpaces = 0;
        if (!removedFromName(c))
            cleaned.push_back(c);
    }
    if (cleaned.size() > limit)
        cleaned.resize(limit);

    // Into the file system's encoding. NUL and other control characters have no place in a file name, and
    // a byte the file's encoding cannot decode becomes "_".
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

    // Leave room for ".txt".
    name = cutToBytes(std::move(name), nameLimit > kNameEnding ? nameLimit - kNameEnding : 0, fsCodec);
    // A line of spaces and TABs names nothing a user could find (the TABs are gone, spaces stay).
    if (name == "." || name == ".." || name.find_first_not_of(' ') == std::string::npos)
        return {};
    return name;
}

namespace {
void splitInto(const std::string& source, const std::string& outDir, const PieceRule& rule,
               std::int32_t nameChars, std::int32_t titleLines, const JobContext& context, std::size_t index,
               PieceNames& names, NewFileBatch& pieces);
void previewSplit(const std::string& source, const std::string& outDir, const PieceRule& rule,
                  std::int32_t nameChars, std::int32_t titleLines, const JobContext& context,
                  std::size_t index, PieceNames& names);
} // namespace

void SplitFile(const std::string& source, const std::string& outDir, std::int32_t linesPerPiece,
               std::int32_t nameChars, std::int32_t titleLines, const JobContext& context, std::size_t index,
               PieceNames& names, NewFileBatch* batch)
{
    SplitFile(source, outDir, PieceRule::everyLines(linesPerPiece), nameChars, titleLines, context, index,
              names, batch);
}

void SplitFile(const std::string& source, const std::string& outDir, const PieceRule& rule,
               std::int32_t nameChars, std::int32_t titleLines, const JobContext& context, std::size_t index,
               PieceNames& names, NewFileBatch* batch)
{
    if (context.previewing()) {
        previewSplit(source, outDir, rule, nameChars, titleLines, context, index, names);
        return;
    }
    NewFileBatch own;
    NewFileBatch& pieces = batch ? *batch : own;
    try {
        splitInto(source, outDir, rule, nameChars, titleLines, context, index, names, pieces);
    } catch (...) {
        // The pieces finished before the failure or the cancel are whole: they keep their names.
        try {
            pieces.nameAll();
            pieces.syncFolders();
        } catch (...) {
        }
        throw;
    }
    if (!batch)
        pieces.syncFolders();
}

namespace {

// The bytes a UTF-16 file holds for a line of valid UTF-8: two per character, four beyond U+FFFF.
std::uint64_t utf16Bytes(std::string_view line)
{
    std::uint64_t units = 0;
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80)
            ++units;
        if (byte >= 0xF0)
            ++units;
    }
    return units * 2;
}

// The content lines of a file after its first titleLines lines, counted in a pass of their own.
std::int64_t contentLines(const std::string& source, std::int32_t titleLines, const JobContext& context)
{
    LineReader reader(platform::pathOf(source), context.formChoice());
    std::int64_t lines = 0;
    std::string_view line;
    while (reader.next(line)) {
        if ((lines & 0xFFF) == 0)
            context.throwIfCancelled();
        ++lines;
    }
    return std::max<std::int64_t>(lines - titleLines, 0);
}

// Whether a line starts a piece (the first content line always does), as the rule says.
class PieceStarts
{
public:
    PieceStarts(const PieceRule& rule, const FileForm& form, const TextCodec& codec,
                std::int64_t contentLines)
        : rule_(rule), utf16_(form.storage != Storage::Bytes)
    {
        const std::uint64_t endBytes = form.lineEnding == LineEnding::CrLf ? 2 : 1;
        endBytes_ = utf16_ ? endBytes * 2 : endBytes;
        if (rule.by == SplitBy::Parts) {
            const auto parts = static_cast<std::int64_t>(rule.parts);
            shortLines_ = contentLines / parts;
            longPieces_ = contentLines % parts;
        }
        if (rule.by == SplitBy::Key) {
            if (rule.regex)
                pattern_.emplace(rule.key, false, codec);
            else
                key_.emplace(KeyMatcher::fromPanel(rule.key, false, codec));
        }
    }

    // The content line just read; first: no piece is open yet.
    bool operator()(std::string_view line, bool first)
    {
        switch (rule_.by) {
        case SplitBy::Lines:
        case SplitBy::Parts:
            if (room_ == 0 || first) {
                room_ =
                    rule_.by == SplitBy::Lines ? rule_.lines : shortLines_ + (pieces_ < longPieces_ ? 1 : 0);
                ++pieces_;
                --room_;
                return true;
            }
            --room_;
            return false;
        case SplitBy::Size: {
            const std::uint64_t size = (utf16_ ? utf16Bytes(line) : line.size()) + endBytes_;
            if (first || used_ + size > rule_.bytes) {
                used_ = size;
                return true;
            }
            used_ += size;
            return false;
        }
        case SplitBy::Key:
            return first || (key_ ? CountKeyMatch(line, *key_, 1) : CountPatternMatch(line, *pattern_, 1));
        }
        return first;
    }

    // The lines at the start of ahead (the text read but not passed yet) that go on into the open piece as
    // they stand: whole, each ended as the piece ends its lines (crlf), none starting a piece. They count as
    // read.
    LineRun takeRun(std::string_view ahead, bool crlf)
    {
        LineRun run;
        switch (rule_.by) {
        case SplitBy::Lines:
        case SplitBy::Parts:
            run = wholeLines(ahead, crlf, static_cast<std::size_t>(room_), ahead.size());
            room_ -= static_cast<std::int64_t>(run.lines);
            break;
        case SplitBy::Size: {
            // The size counts the bytes as stored; UTF-16's go line by line.
            if (utf16_)
                break;
            // A line longer than the size has a piece of its own: nothing more fits into it.
            const std::uint64_t room = used_ < rule_.bytes ? rule_.bytes - used_ : 0;
            run = wholeLines(ahead, crlf, SIZE_MAX,
                             static_cast<std::size_t>(std::min<std::uint64_t>(room, SIZE_MAX)));
            used_ += run.bytes;
            break;
        }
        case SplitBy::Key:
            break;
        }
        return run;
    }

private:
    const PieceRule& rule_;
    bool utf16_;
    std::uint64_t endBytes_ = 1;
    std::int64_t room_ = 0; // lines still to go into the open piece (Lines, Parts)
    std::int64_t pieces_ = 0;
    std::int64_t shortLines_ = 0;
    std::int64_t longPieces_ = 0;
    std::uint64_t used_ = 0; // bytes in the open piece (Size)
    std::optional<KeyMatcher> key_;
    std::optional<PatternMatcher> pattern_;
};

// The names of one file's pieces in turn: after the first nameChars characters of the piece's first line
// when that gives a name (not a listed file's), else after the source with the piece's number.
class PieceNaming
{
public:
    PieceNaming(const std::string& source, const std::string& outDir, std::int32_t nameChars,
                const TextCodec& codec, const PieceNames& names)
        : outDir_(outDir), title_(fileTitle(source)), nameChars_(nameChars), codec_(codec), names_(names),
          nameLimit_(nameLimitOf(outDir)), fsCodec_(TextCodec::pathEncodingName())
    {
    }

    // The path of the next piece, which starts with line; free when it is asked for.
    std::string next(std::string_view line)
    {
        std::string name;
        bool firstLine = false;
        if (nameChars_ != 0) {
            name = firstLineName(line, nameChars_, codec_, fsCodec_, nameLimit_);
            // A piece never takes the place of a listed file: that one gets the numbered name.
            firstLine = !name.empty() && !names_.isListed(outDir_ + name + ".txt");
        }
        if (!firstLine)
            name = title_ + "-" + std::to_string(number_);
        ++number_;
        return names_.claim(outDir_, name, firstLine, nameLimit_, fsCodec_);
    }

private:
    const std::string& outDir_;
    const std::string title_;
    const std::int32_t nameChars_;
    const TextCodec& codec_;
    const PieceNames& names_;
    const std::size_t nameLimit_;
    const TextCodec fsCodec_;
    std::int64_t number_ = 1;
};

// In a preview: the pieces the file would make, named as the job names them and measured, none written (nor
// the output folder made).
void previewSplit(const std::string& source, const std::string& outDir, const PieceRule& rule,
                  std::int32_t nameChars, std::int32_t titleLines, const JobContext& context,
                  std::size_t index, PieceNames& names)
{
    const std::int64_t parted = rule.by == SplitBy::Parts ? contentLines(source, titleLines, context) : 0;
    LineReader reader(platform::pathOf(source), context.formChoice());
    const FileForm& form = reader.form();
    const TextCodec& codec = context.codecFor(form);
    FileProgress progress(context, index, reader);
    PieceNaming naming(source, outDir, nameChars, codec, names);
    const std::uint64_t endBytes =
        storedBytes(form.lineEnding == LineEnding::CrLf ? "\r\n" : "\n", form.storage);
    std::uint64_t titleBytes = 0;
    std::int64_t i = 0;
    std::string_view line;
    while (i < titleLines && reader.next(line)) {
        progress.line();
        titleBytes += storedBytes(line, form.storage) + endBytes;
        ++i;
    }
    FilePreview file;
    file.index = index;
    file.path = source;
    file.outcome = FilePreview::Outcome::Creates;
    file.identity = reader.identity();
    file.formBefore = form.describe();
    file.formAfter = form.describeWritten();
    FileFigures figures = context.figures(index, source, &form);
    PieceStarts startsPiece(rule, form, codec, parted);
    std::int64_t number = i;
    try {
        while (reader.next(line)) {
            progress.line();
            ++number;
            if (startsPiece(line, file.creates.empty())) {
                const std::string piecePath = naming.next(line);
                names.written(piecePath);
                file.creates.push_back(
                    {piecePath, form.bom.size() + titleBytes, static_cast<std::uint64_t>(i)});
                figures.outputs.push_back(piecePath);
                figures.linesWritten += static_cast<std::uint64_t>(i);
                ++figures.pieces;
            }
            NewFilePreview& piece = file.creates.back();
            piece.bytes += storedBytes(line, form.storage) + endBytes;
            ++piece.lines;
            ++figures.linesWritten;
        }
    } catch (const PatternLimitHit& hit) {
        throw PatternStopped(hit, platform::pathOf(source), number, false);
    }
    reader.close();
    if (!file.creates.empty())
        file.creates.back().bytes += reader.trailing().size();
    else
        file.outcome = FilePreview::Outcome::Unchanged;
    progress.done();
    figures.linesRead = progress.lines();
    context.fileDone(std::move(figures));
    context.preview->fileDone(std::move(file), nullptr);
}

void splitInto(const std::string& source, const std::string& outDir, const PieceRule& rule,
               std::int32_t nameChars, std::int32_t titleLines, const JobContext& context, std::size_t index,
               PieceNames& names, NewFileBatch& pieces)
{
    // Every missing level of the output folder is made, not only the last.
    std::error_code made;
    fs::create_directories(platform::pathOf(outDir), made);
    if (made)
        FileError::fromErrorCode("创建文件夹", platform::pathOf(outDir), made);

    const std::int64_t parted = rule.by == SplitBy::Parts ? contentLines(source, titleLines, context) : 0;
    // Pieces take the form of the file they come from: its byte order mark, encoding and line end.
    LineReader reader(platform::pathOf(source), context.formChoice());
    const FileForm& form = reader.form();
    const TextCodec& codec = context.codecFor(form);
    FileProgress progress(context, index, reader);
    KeptLines kept(reader);
    PieceNaming naming(source, outDir, nameChars, codec, names);
    const bool crlf = form.lineEnding == LineEnding::CrLf;
    const std::string_view lineEnd = crlf ? "\r\n" : "\n";

    // Every piece starts with the title lines. They are kept in memory, and only when they are very large
    // in a scratch file of this job, which goes when the file is done.
    WorkFiles& work = context.work();
    std::string titleBytes;
    fs::path titleFile;
    std::unique_ptr<LineWriter> titleOut;
    struct TitleFileGuard
    {
        WorkFiles& work;
        fs::path& path;
        ~TitleFileGuard()
        {
            if (!path.empty())
                work.remove(path);
        }
    } titleGuard{work, titleFile};
    std::int64_t i = 0;
    std::string_view line;
    while (i < titleLines && reader.next(line)) {
        progress.line();
        if (titleOut) {
            titleOut->writeLine(line);
        } else {
            titleBytes.append(line);
            titleBytes.append(lineEnd);
            if (titleBytes.size() > kTitleInMemory) {
                titleOut =
                    std::make_unique<LineWriter>(work.createScratch(titleFile), titleFile, form.lineEnding);
                titleOut->writeRaw(titleBytes);
                std::string().swap(titleBytes);
            }
        }
        ++i;
    }
    if (titleOut)
        titleOut->flush();
    auto writeTitle = [&](LineWriter& piece) {
        if (!titleOut) {
            piece.writeRaw(titleBytes);
            return;
        }
        std::vector<char> buf(1 << 20);
        for (std::uint64_t at = 0;;) {
            std::error_code ec;
            const std::size_t got = platform::readAt(titleOut->descriptor(), at, buf.data(), buf.size(), ec);
            if (ec)
                FileError::fromErrorCode("读取临时文件", titleFile, ec);
            if (got == 0)
                break;
            piece.writeRaw(std::string_view(buf.data(), got));
            at += got;
        }
    };

    // A piece is written under a temporary name and takes its own name only when it is whole.
    // One that replaces a file keeps that file for undo. It replaces only a regular file of the output
    // folder itself: a symlink there is refused, and a hard link is replaced, never written through (also
    // with keepLinks), so that no link planted there leads a piece into a file elsewhere.
    const LinkPolicy pieceLinks{.followSymlink = false, .keepHardLinks = false, .offerKeepLinks = false};
    std::optional<SafeRewrite> piece;
    std::string piecePath;
    FileFigures figures = context.figures(index, source, &form);
    auto finishPiece = [&] {
        piece->commit();
        piece.reset();
        names.written(piecePath);
        figures.outputs.push_back(piecePath);
        if (pieces.full())
            pieces.nameAll();
    };
    PieceStarts startsPiece(rule, form, codec, parted);
    // A file goes into its pieces as it stands, line end for line end, but where a line ends otherwise than
    // the pieces end theirs: the lines in between are copied a buffer's run at a time (UTF-16 as stored).
    const bool asRead = form.storage == Storage::Bytes || reader.keepsStoredLines();
    std::int64_t number = i;
    try {
        for (;;) {
            if (piece && asRead) {
                const std::string_view ahead = reader.readAhead();
                if (const LineRun run = startsPiece.takeRun(ahead, crlf); run.lines > 0) {
                    if (form.storage == Storage::Bytes) {
                        piece->out().writeLines(ahead.substr(0, run.bytes));
                        reader.passLines(run.bytes, run.lines, crlf);
                    } else {
                        piece->out().writeStoredLines(reader.passStoredLines(run.bytes, run.lines, crlf));
                    }
                    progress.addLines(run.lines);
                    number += static_cast<std::int64_t>(run.lines);
                    figures.linesWritten += run.lines;
                    continue;
                }
            }
            if (!reader.next(line))
                break;
            progress.line();
            ++number;
            if (startsPiece(line, !piece)) {
                if (piece)
                    finishPiece();
                piecePath = naming.next(line);
                piece.emplace(platform::pathOf(piecePath), work, form, nullptr, context.recorder(),
                              pieceLinks);
                piece->nameIn(&pieces);
                piece->out().writeBehind();
                writeTitle(piece->out());
                figures.linesWritten += static_cast<std::uint64_t>(i);
                ++figures.pieces;
            }
            kept.write(piece->out(), line);
            ++figures.linesWritten;
        }
    } catch (const PatternLimitHit& hit) {
        throw PatternStopped(hit, platform::pathOf(source), number, false);
    }
    if (piece) {
        // The last piece ends as its source did.
        piece->out().writeTrailing(reader.trailing());
        finishPiece();
    }
    reader.close();
    pieces.nameAll();
    progress.done();
    figures.linesRead = progress.lines();
    context.fileDone(std::move(figures));
}

} // namespace

BranchEnd runSplit(SplitPanel panel, JobContext& context, BranchUi& ui)
{
    using Icon = BranchUi::Icon;
    PieceRule rule;
    rule.by = panel.by;
    // The one number of the way the files are cut, when it has one.
    const auto number = [&](const std::string& text, const std::string& ask,
                            Entry entry) -> Checked<std::int32_t> {
        if (const auto missing = requireText(text, TextUse::Trimmed, Refusal::inform(ask, entry)))
            return *missing;
        return checkNumber(text, entry);
    };
    switch (panel.by) {
    case SplitBy::Lines: {
        const auto n = number(panel.linesPerPiece, kAskLines, Entry::LinesPerPiece);
        if (!n)
            return refuse(ui, n.refusal());
        rule.lines = *n;
        break;
    }
    case SplitBy::Size: {
        const auto size = number(panel.pieceSize, kAskSize, Entry::PieceSize);
        if (!size)
            return refuse(ui, size.refusal());
        const int shift = panel.sizeUnit == SizeUnit::MiB ? 20 : panel.sizeUnit == SizeUnit::KiB ? 10 : 0;
        rule.bytes = static_cast<std::uint64_t>(*size) << shift;
        break;
    }
    case SplitBy::Parts: {
        const auto parts = number(panel.pieceCount, kAskParts, Entry::PieceCount);
        if (!parts)
            return refuse(ui, parts.refusal());
        rule.parts = *parts;
        break;
    }
    case SplitBy::Key: {
        if (const auto refusal = checkKey(panel.key, panel.regex, Entry::SplitKey))
            return refuse(ui, *refusal);
        // Checked in the encoding chosen, as Find checks its key.
        try {
            if (panel.regex)
                (void)PatternMatcher(panel.key, false, context.chosenCodec());
            else
                (void)KeyMatcher::fromPanel(panel.key, false, context.chosenCodec());
        } catch (const PatternError& e) {
            return refuse(ui, Refusal::inform(e.what(), Entry::SplitKey));
        } catch (const std::invalid_argument& e) {
            return refuse(ui, Refusal::inform(e.what(), Entry::SplitKey));
        }
        rule.key = panel.key;
        rule.regex = panel.regex;
        break;
    }
    }
    std::string outDir = platform::textOf(panel.outputDir);
    if (const auto missing =
            requireText(outDir, TextUse::Trimmed, Refusal::ask(kAskOutDir, BranchUi::Picker::SplitOutDir)))
        return refuse(ui, *missing);
    std::int32_t k = 0;
    if (panel.firstLineNaming) {
        if (const auto missing =
                requireText(panel.nameLength, TextUse::Trimmed, Refusal::inform(kAskNameChars)))
            return refuse(ui, *missing);
        const auto chars = checkNumber(panel.nameLength, Entry::NameLength);
        if (!chars)
            return refuse(ui, chars.refusal());
        k = *chars;
    }
    // The folder is in the file system's encoding; the panel shows it as text.
    const TextCodec fsCodec(TextCodec::pathEncodingName());
    if (outDir.back() != kSeparator) {
        outDir.push_back(kSeparator);
        ui.setText(Entry::OutputDir, fsCodec.isUtf8() ? outDir : fsCodec.toUtf8(outDir));
    }
    // The name-length test concerns first-line names; under numbered naming the box is disabled and not
    // read. K characters and ".txt" must fit the output folder's name limit even when each character is
    // one byte; longer first lines are cut to fit it in bytes.
    if (panel.firstLineNaming) {
        const std::size_t limit = nameLimitOf(outDir);
        if (static_cast<std::size_t>(k) + kNameEnding > limit) {
            ui.showMessage(nameTooLongMessage(limit), Icon::Warning);
            ui.showMessage(kRetype, Icon::Warning);
            ui.setText(Entry::NameLength, "");
            ui.setFocus(Entry::NameLength);
            return BranchEnd::Refused;
        }
    }
    // A blank box means no title lines.
    std::int32_t h = 0;
    if (!isMissing(panel.titleLines, TextUse::Trimmed)) {
        const auto titleLines = checkNumber(panel.titleLines, Entry::TitleLines);
        if (!titleLines)
            return refuse(ui, titleLines.refusal());
        h = *titleLines;
    }

    checkListedFiles(context);
    PieceNames names(context.files);
    ui.setBusy(true);
    // Each folder is synced once, after every piece in it is named.
    NewFileBatch pieces;
    for (std::size_t index = 0; index < context.files.size(); ++index)
        SplitFile(context.files[index], outDir, rule, k, h, context, index, names, &pieces);
    pieces.syncFolders();
    return BranchEnd::Completed;
}

} // namespace lindquay

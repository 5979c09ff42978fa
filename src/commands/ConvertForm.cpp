#include "commands/ConvertForm.h"

#include "commands/Checks.h"
#include "commands/FileWalk.h"
#include "commands/JobRunner.h"
#include "job/FileProgress.h"
#include "job/Preview.h"
#include "job/SafeRewrite.h"
#include "platform/Paths.h"
#include "textio/EncodingCheck.h"
#include "textio/LineReader.h"
#include "textio/TextCodec.h"
#include "textio/Utf8.h"

#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace lindquay {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";
constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

std::string hexBytes(std::string_view bytes)
{
    std::string text;
    for (const char c : bytes) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%s0x%02X", text.empty() ? "" : " ", static_cast<unsigned char>(c));
        text += hex;
    }
    return text;
}

// The three bytes that stand for an unpaired UTF-16 surrogate in the UTF-8 that UTF-16 files are read as.
bool isSurrogateForm(std::string_view s)
{
    return s.size() >= 3 && static_cast<unsigned char>(s[0]) == 0xED &&
           (static_cast<unsigned char>(s[1]) & 0xE0) == 0xA0 &&
           (static_cast<unsigned char>(s[2]) & 0xC0) == 0x80;
}

struct IcuConverter
{
    explicit IcuConverter(const std::string& name)
    {
        UErrorCode err = U_ZERO_ERROR;
        conv = ucnv_open(name.c_str(), &err);
        if (U_FAILURE(err) || !conv)
            throw EncodingError("无法使用编码“" + name + "”");
        err = U_ZERO_ERROR;
        ucnv_setToUCallBack(conv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
        err = U_ZERO_ERROR;
        ucnv_setFromUCallBack(conv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    }
    ~IcuConverter() { ucnv_close(conv); }
    IcuConverter(const IcuConverter&) = delete;
    IcuConverter& operator=(const IcuConverter&) = delete;
    UConverter* conv = nullptr;
};

// GB18030's two-byte characters as UTF-8, looked up by their bytes: built once from ICU's own converter, so
// that the common characters of a GB18030 file convert without a converter call each. Every entry holds the
// UTF-8 bytes (up to three) and their count in the top byte; 0 for a pair that is no two-byte character.
class Gb18030Pairs
{
public:
    static const Gb18030Pairs& get()
    {
        static const Gb18030Pairs pairs;
        return pairs;
    }
    // lead 0x81..0xFE, trail 0x40..0xFE
    std::uint32_t at(unsigned char lead, unsigned char trail) const
    {
        return table_[(lead - 0x81) * 191 + (trail - 0x40)];
    }

private:
    Gb18030Pairs() : table_(126 * 191, 0)
    {
        IcuConverter gb("GB18030");
        for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
            for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
                if (trail == 0x7F)
                    continue;
                const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                UChar units[4];
                UErrorCode err = U_ZERO_ERROR;
                ucnv_resetToUnicode(gb.conv);
                const int32_t n = ucnv_toUChars(gb.conv, units, 4, bytes, 2, &err);
                if (U_FAILURE(err) || n != 1 || U16_IS_SURROGATE(units[0]))
                    continue;
                std::string utf8;
                utf8::append(utf8, units[0]);
                std::uint32_t packed = static_cast<std::uint32_t>(utf8.size()) << 24;
                for (std::size_t i = 0; i < utf8.size(); ++i)
                    packed |= static_cast<std::uint32_t>(static_cast<unsigned char>(utf8[i])) << (8 * i);
                table_[(lead - 0x81) * 191 + (trail - 0x40)] = packed;
            }
        }
    }
    std::vector<std::uint32_t> table_;
};

// What a line holds that is no text in its encoding: the bytes, and how they are named in a message.
struct BadBytes
{
    std::string shown; // "0x81 0x20", "孤立的代理项 U+D83D"
};

// Turns lines from the view of one encoding (the bytes the commands see: UTF-8 for UTF-8 and UTF-16 files)
// into the view of another. One per worker: the converters serve one thread.
class LineTranscoder
{
public:
    LineTranscoder(const std::string& from, const std::string& to)
        : fromUtf8_(from == "UTF-8"), toUtf8_(to == "UTF-8")
    {
        if (!fromUtf8_)
            decoder_ = std::make_unique<IcuConverter>(from);
        if (from == "GB18030" && to == "UTF-8")
            pairs_ = &Gb18030Pairs::get();
        if (!toUtf8_)
            encoder_ = std::make_unique<IcuConverter>(to);
        same_ = from == to;
    }

    // line converted into result: a view of line itself when the bytes stay as they are, else of a buffer
    // of its own valid until the next call. Bytes that are no text: when replace is false the first are named
    // in bad and false is returned; else each sequence becomes U+FFFD and replaced counts them.
    bool convert(std::string_view line, std::string_view& result, bool replace, std::uint64_t& replaced,
                 BadBytes& bad)
    {
        if (isAscii(line)) {
            result = line;
            return true;
        }
        if (fromUtf8_) {
            std::string_view text = line;
            if (!checkUtf8(line)) {
                if (!cleanUtf8(line, replace, replaced, bad))
                    return false;
                text = cleaned_;
            }
            if (toUtf8_) {
                result = text;
                return true;
            }
            units_.resize(text.size() + 1);
            UErrorCode err = U_ZERO_ERROR;
            int32_t n = 0;
            u_strFromUTF8(units_.data(), static_cast<int32_t>(units_.size()), &n, text.data(),
                          static_cast<int32_t>(text.size()), &err);
            if (U_FAILURE(err))
                throw EncodingError("无法转换的文本");
            encode(n);
            result = out_;
            return true;
        }
        if (pairs_ && gb18030ToUtf8(line)) {
            result = out_;
            return true;
        }
        if (!decode(line, replace, replaced, bad))
            return false;
        if (same_ && replaced == replacedBefore_) {
            result = line;
            return true;
        }
        if (toUtf8_) {
            out_.resize(static_cast<std::size_t>(unitCount_) * 3 + 1);
            UErrorCode err = U_ZERO_ERROR;
            int32_t n = 0;
            u_strToUTF8(out_.data(), static_cast<int32_t>(out_.size()), &n, units_.data(), unitCount_, &err);
            if (U_FAILURE(err))
                throw EncodingError("无法转换的文本");
            out_.resize(static_cast<std::size_t>(n));
        } else {
            encode(unitCount_);
        }
        result = out_;
        return true;
    }

private:
    // line (GB18030) into out_ as UTF-8 through the table of pairs; false, out_ unspecified, at anything
    // else (a four-byte character, bytes that are no text), which the converter then takes.
    bool gb18030ToUtf8(std::string_view line)
    {
        out_.resize(line.size() / 2 * 3 + line.size() % 2 + 4);
        char* out = out_.data();
        const auto* p = reinterpret_cast<const unsigned char*>(line.data());
        const auto* end = p + line.size();
        while (p < end) {
            if (*p < 0x80) {
                *out++ = static_cast<char>(*p++);
                continue;
            }
            if (end - p < 2 || *p == 0x80 || *p == 0xFF || p[1] < 0x40 || p[1] == 0x7F || p[1] == 0xFF)
                return false;
            const std::uint32_t packed = pairs_->at(p[0], p[1]);
            if (packed == 0)
                return false;
            const unsigned n = packed >> 24;
            out[0] = static_cast<char>(packed & 0xFF);
            out[1] = static_cast<char>((packed >> 8) & 0xFF);
            out[2] = static_cast<char>((packed >> 16) & 0xFF);
            out += n;
            p += 2;
        }
        out_.resize(static_cast<std::size_t>(out - out_.data()));
        return true;
    }

    // The UTF-8 of line with its bad bytes as U+FFFD into cleaned_; false at the first when !replace.
    bool cleanUtf8(std::string_view line, bool replace, std::uint64_t& replaced, BadBytes& bad)
    {
        cleaned_.clear();
        for (std::size_t i = 0; i < line.size();) {
            std::size_t length = 1;
            if (static_cast<unsigned char>(line[i]) < 0x80 ||
                utf8::decode(line.substr(i), length) != utf8::kInvalid) {
                cleaned_.append(line.substr(i, length));
                i += length;
                continue;
            }
            // One bad sequence: an unpaired surrogate (from a UTF-16 file) or a byte that starts nothing.
            std::size_t badLength = isSurrogateForm(line.substr(i)) ? 3 : 1;
            if (!replace) {
                if (badLength == 3) {
                    const unsigned unit = 0xD000 | ((static_cast<unsigned char>(line[i + 1]) & 0x3F) << 6) |
                                          (static_cast<unsigned char>(line[i + 2]) & 0x3F);
                    char text[32];
                    std::snprintf(text, sizeof text, "孤立的代理项 U+%04X", unit);
                    bad.shown = text;
                } else {
                    std::size_t end = i + 1;
                    while (end < line.size() && end - i < 4 &&
                           static_cast<unsigned char>(line[end]) >= 0x80) {
                        std::size_t l = 1;
                        if (utf8::decode(line.substr(end), l) != utf8::kInvalid)
                            break;
                        ++end;
                    }
                    bad.shown = hexBytes(line.substr(i, end - i));
                }
                return false;
            }
            cleaned_ += kReplacementUtf8;
            ++replaced;
            i += badLength;
        }
        return true;
    }

    // line (in the decoder's encoding) into units_/unitCount_; false at the first bad bytes when !replace.
    bool decode(std::string_view line, bool replace, std::uint64_t& replaced, BadBytes& bad)
    {
        replacedBefore_ = replaced;
        units_.resize(line.size() + 8);
        UConverter* conv = decoder_->conv;
        ucnv_resetToUnicode(conv);
        const char* src = line.data();
        const char* srcEnd = line.data() + line.size();
        UChar* target = units_.data();
        for (;;) {
            UErrorCode err = U_ZERO_ERROR;
            UChar* const limit = units_.data() + units_.size();
            ucnv_toUnicode(conv, &target, limit, &src, srcEnd, nullptr, true, &err);
            if (err == U_BUFFER_OVERFLOW_ERROR) {
                const std::size_t used = static_cast<std::size_t>(target - units_.data());
                units_.resize(units_.size() * 2);
                target = units_.data() + used;
                continue;
            }
            if (U_SUCCESS(err))
                break;
            if (!replace) {
                char invalid[32];
                int8_t length = sizeof invalid;
                UErrorCode e2 = U_ZERO_ERROR;
                ucnv_getInvalidChars(conv, invalid, &length, &e2);
                bad.shown =
                    hexBytes(std::string_view(invalid, U_SUCCESS(e2) ? static_cast<std::size_t>(length) : 0));
                return false;
            }
            if (target == units_.data() + units_.size()) {
                const std::size_t used = static_cast<std::size_t>(target - units_.data());
                units_.resize(units_.size() * 2);
                target = units_.data() + used;
            }
            *target++ = 0xFFFD;
            ++replaced;
            ucnv_resetToUnicode(conv);
        }
        unitCount_ = static_cast<int32_t>(target - units_.data());
        return true;
    }

    // units_[0, n) into out_ in the encoder's encoding.
    void encode(int32_t n)
    {
        UConverter* conv = encoder_->conv;
        ucnv_resetFromUnicode(conv);
        out_.resize(static_cast<std::size_t>(n) * 4 + 8);
        char* target = out_.data();
        const UChar* src = units_.data();
        UErrorCode err = U_ZERO_ERROR;
        ucnv_fromUnicode(conv, &target, out_.data() + out_.size(), &src, units_.data() + n, nullptr, true,
                         &err);
        if (U_FAILURE(err))
            throw EncodingError("无法转换为 " + std::string(ucnv_getName(conv, &err)) + " 的字符");
        out_.resize(static_cast<std::size_t>(target - out_.data()));
    }

    bool fromUtf8_;
    bool toUtf8_;
    bool same_ = false;
    const Gb18030Pairs* pairs_ = nullptr;
    std::unique_ptr<IcuConverter> decoder_;
    std::unique_ptr<IcuConverter> encoder_;
    std::vector<UChar> units_;
    int32_t unitCount_ = 0;
    std::uint64_t replacedBefore_ = 0;
    std::string cleaned_;
    std::string out_;
};

std::string stopText(const std::string& path, std::int64_t line, const std::string& encoding,
                     const std::string& bytes)
{
    return "“" + path + "”第 " + std::to_string(line) + " 行有不是 " + encoding + " 文本的字节（" + bytes +
           "），该文件未作改动，处理已停止。要把这些字节写作 "
           "U+FFFD，请勾选“替换无法转换的字符”（--replace-invalid）。";
}

} // namespace

InvalidBytesError::InvalidBytesError(const std::string& path, std::int64_t line, const std::string& encoding,
                                     const std::string& bytes)
    : EncodingError(stopText(path, line, encoding, bytes))
{
}

FileForm targetForm(const FileForm& source, ConvertPanel::Target target, ConvertPanel::Ending ending)
{
    using Target = ConvertPanel::Target;
    FileForm form = source;
    switch (target) {
    case Target::Keep:
        break;
    case Target::Utf8:
    case Target::Utf8Bom:
        form.encoding = form.codec = "UTF-8";
        form.storage = Storage::Bytes;
        form.bom = target == Target::Utf8Bom ? std::string(kUtf8Bom) : std::string();
        break;
    case Target::Gb18030:
        form.encoding = form.codec = "GB18030";
        form.storage = Storage::Bytes;
        form.bom.clear();
        break;
    case Target::Utf16Le:
    case Target::Utf16Be: {
        const bool be = target == Target::Utf16Be;
        form.encoding = be ? "UTF-16BE" : "UTF-16LE";
        form.codec = "UTF-8";
        form.storage = be ? Storage::Utf16Be : Storage::Utf16Le;
        form.bom = std::string(be ? kUtf16BeBom : kUtf16LeBom);
        break;
    }
    }
    if (ending == ConvertPanel::Ending::CrLf)
        form.lineEnding = LineEnding::CrLf;
    else if (ending == ConvertPanel::Ending::Lf)
        form.lineEnding = LineEnding::Lf;
    form.found = form.lineEnding;
    return form;
}

void ConvertFile(const std::string& path, ConvertPanel::Target target, ConvertPanel::Ending ending,
                 bool replaceInvalid, const JobContext& context, std::size_t index)
{
    LineReader reader(platform::pathOf(path), context.formChoice());
    if (context.leavesAlone(index, reader))
        return;
    FileProgress progress(context, index, reader);
    const FileForm& source = reader.form();
    const FileForm form = targetForm(source, target, ending);
    LineTranscoder transcoder(source.codec, form.codec);
    const std::size_t endLength = form.lineEnding == LineEnding::CrLf ? 2 : 1;
    // Keeping the line end keeps each line's own, the last line's absence of one included, unless the job
    // chose one for every file.
    const bool ownEnds = ending == ConvertPanel::Ending::Keep && !context.lineEnding;
    const auto write = [ownEnds](LineWriter& out, std::string_view line, std::uint64_t terminator) {
        if (!ownEnds) {
            out.writeLine(line);
            return;
        }
        out.writeRaw(line);
        out.writeRaw(terminator == 2   ? std::string_view("\r\n")
                     : terminator == 1 ? std::string_view("\n")
                                       : "");
    };
    // The file's bytes stay as they are as long as each line converts to itself and ends as it will.
    const bool sameStart = source.storage == form.storage && source.bom == form.bom;
    std::optional<SafeRewrite> rewrite;
    const auto startRewrite = [&](std::int64_t linesBefore) {
        rewrite.emplace(context.rewriteTarget(index, path, reader.identity()), context.work(), form);
        rewrite->holdIn(context.replaces, index);
        if (linesBefore == 0)
            return;
        // Those lines are their own conversion: read again from the start, they go out as they are.
        LineReader again(platform::pathOf(path), context.formChoice());
        std::string_view before;
        std::uint64_t consumedAgain = 0;
        for (std::int64_t i = 0; i < linesBefore && again.next(before); ++i) {
            context.throwIfCancelled();
            const std::uint64_t at = again.bytesConsumed();
            write(rewrite->out(), before, at - consumedAgain - before.size());
            consumedAgain = at;
        }
    };
    // In a preview each line is told as it is read: kept where its bytes stay as they are.
    std::optional<FileChanges> changes;
    if (context.previewing())
        changes.emplace(*context.preview, index, path, source, form, reader.identity());
    const Terminator written = form.lineEnding == LineEnding::CrLf ? Terminator::CrLf : Terminator::Lf;
    // Whether the new bytes differ from the file's yet; a result that goes elsewhere is written whole anyway.
    bool differs = !sameStart;
    if (!changes && (differs || context.writesElsewhere(index)))
        startRewrite(0);
    std::uint64_t replaced = 0;
    std::int64_t number = 0;
    std::uint64_t consumed = 0;
    std::string_view line;
    BadBytes bad;
    while (reader.next(line)) {
        progress.line();
        ++number;
        const std::uint64_t now = reader.bytesConsumed();
        const std::uint64_t terminator = now - consumed - line.size();
        consumed = now;
        std::string_view converted;
        if (!transcoder.convert(line, converted, replaceInvalid, replaced, bad))
            throw InvalidBytesError(path, number, source.encoding, bad.shown);
        if (changes) {
            const Terminator end = reader.terminator();
            const Terminator after = ownEnds ? end : written;
            const bool same = converted.data() == line.data() && converted.size() == line.size() &&
                              after == end && (sameStart || (number > 1 && source.storage == form.storage));
            if (same)
                changes->kept(line, end);
            else
                changes->changed(line, end, converted, after);
            continue;
        }
        if (!differs) {
            if (converted.data() == line.data() && converted.size() == line.size() &&
                (ownEnds || terminator == endLength)) {
                if (rewrite)
                    write(rewrite->out(), converted, terminator);
                continue;
            }
            differs = true;
            if (!rewrite)
                startRewrite(number - 1);
        }
        write(rewrite->out(), converted, terminator);
    }
    const std::string_view trailing = reader.trailing();
    if (!trailing.empty()) {
        if (!replaceInvalid)
            throw InvalidBytesError(path, number + 1, source.encoding,
                                    hexBytes(trailing) + "，文件末尾多出的单个字节");
        if (!rewrite && !changes)
            startRewrite(number);
        differs = true;
        ++replaced;
        std::string_view fffd = kReplacementUtf8;
        std::string encoded;
        if (form.codec != "UTF-8") {
            encoded = TextCodec(form.codec).fromUtf8(kReplacementUtf8);
            fffd = encoded;
        }
        if (rewrite)
            rewrite->out().writeRaw(fffd);
    }
    reader.close();
    if (rewrite)
        rewrite->commit();
    progress.done();
    FileFigures figures = context.figures(index, path, &form);
    figures.linesRead = progress.lines();
    figures.linesWritten = rewrite ? progress.lines() : 0;
    figures.charsReplaced = replaced;
    figures.unchanged = !differs;
    if (changes) {
        figures.unchanged = !changes->anyChange() && trailing.empty();
        figures.linesWritten = figures.unchanged ? 0 : progress.lines();
    }
    // The figures name the form written; what the file was read as goes with them.
    figures.notes.push_back("原为 " + source.describe());
    context.fileDone(std::move(figures));
    if (changes) {
        FilePreview summary;
        if (!trailing.empty())
            summary.outcome = FilePreview::Outcome::Changed;
        changes->finish(std::move(summary));
    }
}

std::string DescribeFile(const std::string& path, const JobContext& context, std::size_t index)
{
    LineReader reader(platform::pathOf(path), context.formChoice());
    FileProgress progress(context, index, reader);
    const FileForm& form = reader.form();
    std::string sample; // the file's first bytes, for ICU's opinion
    constexpr std::size_t kSample = 64 * 1024;
    bool highBytes = false;
    std::uint64_t crlf = 0, lf = 0;
    std::uint64_t consumed = 0;
    std::int64_t number = 0, firstForeign = 0;
    std::string_view line;
    const bool utf8View = form.codec == "UTF-8";
    while (reader.next(line)) {
        progress.line();
        ++number;
        const std::uint64_t now = reader.bytesConsumed();
        const std::uint64_t terminator = now - consumed - line.size();
        consumed = now;
        crlf += terminator == 2;
        lf += terminator == 1;
        if (!highBytes && !isAscii(line))
            highBytes = true;
        if (sample.size() < kSample && form.storage == Storage::Bytes) {
            sample.append(line.substr(0, kSample - sample.size()));
            sample += '\n';
        }
        if (firstForeign == 0 && utf8View && !checkUtf8(line))
            firstForeign = number;
    }
    reader.close();
    progress.done();
    const bool foreign = !reader.valid();
    std::string text = path + "：" + form.encoding;
    text += form.bom.empty() ? "，无 BOM" : "，有 BOM";
    if (crlf > 0 && lf > 0)
        text +=
            "，CR LF 与 LF 混用（" + std::to_string(crlf) + " 行 CR LF，" + std::to_string(lf) + " 行 LF）";
    else if (crlf > 0)
        text += "，CR LF";
    else if (lf > 0)
        text += "，LF";
    else
        text += "，无换行符";
    if (foreign) {
        text += "，有不属于 " + form.encoding + " 的字节";
        if (firstForeign > 0)
            text += "（第 " + std::to_string(firstForeign) + " 行起）";
    } else {
        text += "，无外来字节";
    }
    // A second opinion where the encoding was a guess: no byte order mark, not chosen in the options, and
    // bytes beyond ASCII, read as GB18030 (valid UTF-8 with such bytes is hardly ever anything else).
    const bool guessed = context.encoding == "auto" && form.bom.empty() && form.storage == Storage::Bytes;
    if (guessed && highBytes && (form.codec != "UTF-8" || foreign)) {
        // ICU ranks every charset it knows; on a few lines it gives each a low baseline, so only a charset it
        // ranks above GB18030 counts as another opinion.
        UErrorCode err = U_ZERO_ERROR;
        UCharsetDetector* detector = ucsdet_open(&err);
        std::string best;
        int32_t bestConfidence = 0, gbConfidence = 0;
        if (U_SUCCESS(err)) {
            ucsdet_setText(detector, sample.data(), static_cast<int32_t>(sample.size()), &err);
            int32_t found = 0;
            const UCharsetMatch** matches = ucsdet_detectAll(detector, &found, &err);
            for (int32_t i = 0; U_SUCCESS(err) && i < found; ++i) {
                const std::string name = ucsdet_getName(matches[i], &err);
                const int32_t confidence = ucsdet_getConfidence(matches[i], &err);
                if (i == 0) {
                    best = name;
                    bestConfidence = confidence;
                }
                if (name == "GB18030")
                    gbConfidence = std::max(gbConfidence, confidence);
            }
            ucsdet_close(detector);
        }
        const bool otherOpinion = !best.empty() && best != "GB18030" && bestConfidence > gbConfidence;
        if (foreign || otherOpinion) {
            text += "；不确定";
            if (otherOpinion)
                text += "：ICU 的字符集检测认为更像 " + best + "（置信度 " + std::to_string(bestConfidence) +
                        "，GB18030 为 " + std::to_string(gbConfidence) + "）";
        }
    }
    FileFigures figures = context.figures(index, path, &form);
    figures.linesRead = progress.lines();
    figures.unchanged = true;
    context.fileDone(std::move(figures));
    return text + "\r\n";
}

BranchEnd runConvert(ConvertPanel panel, JobContext& context, BranchUi& ui)
{
    checkListedFiles(context);
    ui.setBusy(true);
    if (panel.detectOnly) {
        ui.setText(Entry::ConvertResult, "");
        walkFiles(context, ui, Entry::ConvertResult, [&](std::size_t i, FileOutput& output) {
            output.text += DescribeFile(context.files[i], context, i);
        });
        return BranchEnd::Completed;
    }
    walkFiles(context, ui, std::nullopt, [&](std::size_t i, FileOutput&) {
        ConvertFile(context.files[i], panel.target, panel.lineEnding, panel.replaceInvalid, context, i);
    });
    return BranchEnd::Completed;
}

} // namespace lindquay

/*
 * Converts between one text encoding and Unicode, with ICU doing the work for encodings other than
 * UTF-8. The constructor opens the converter and refuses encodings in which ASCII bytes could mean
 * something else. Counting, measuring, case folding and conversion to UTF-8 all step through the
 * text with decodeChar, which marks a bad byte with a value from kUndecodable up instead of
 * failing. With an encoding other than UTF-8, even const methods reset and advance the one shared
 * converter, so two threads must not use the same codec at once.
 */
#include "textio/TextCodec.h"

#include "platform/Paths.h"
#include "platform/System.h"
#include "textio/Utf8.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>
#include <unicode/uversion.h>

namespace lindquay {

// Owns the ICU converter and closes it, also when the TextCodec constructor throws after opening
// it. maxCharSize is the most bytes one character takes; the constructor replaces the default with
// ICU's figure.
struct TextCodec::Converter
{
    UConverter* conv = nullptr;
    int maxCharSize = 4;
    ~Converter()
    {
        if (conv)
            ucnv_close(conv);
    }
};

namespace {

std::string lower(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

bool isUtf8Name(std::string_view name)
{
    const std::string n = lower(name);
    return n == "utf-8" || n == "utf8";
}

// Lines are found by their LF byte and plain ASCII is matched byte for byte, so only encodings that map every
// byte below 0x80 to the same character, statelessly, can be used.
bool isAsciiCompatible(UConverter* conv)
{
    // UTF-16 and UTF-32 drop out here, since their smallest character takes 2 or 4 bytes.
    if (ucnv_getMinCharSize(conv) != 1)
        return false;
    char bytes[128];
    for (int i = 0; i < 128; ++i)
        bytes[i] = static_cast<char>(i);
    UChar units[256];
    UErrorCode err = U_ZERO_ERROR;
    ucnv_reset(conv);
    // All 128 bytes go through in one call and must come back as 128 units, each equal to its
    // index; a single remapped byte rules the encoding out.
    const int32_t n = ucnv_toUChars(conv, units, 256, bytes, 128, &err);
    ucnv_reset(conv);
    if (U_FAILURE(err) || n != 128)
        return false;
    for (int i = 0; i < 128; ++i) {
        if (units[i] != i)
            return false;
    }
    return true;
}

} // namespace

std::string TextCodec::systemEncodingName()
{
    const std::string codeset = platform::localeCodeset();
    // The C locale claims plain ASCII; text files on such systems are UTF-8 in practice.
    if (codeset.empty() || codeset == "ANSI_X3.4-1968" || lower(codeset) == "ascii")
        return "UTF-8";
    return codeset;
}

std::string TextCodec::pathEncodingName()
{
    return platform::kPathTextIsUtf8 ? std::string("UTF-8") : systemEncodingName();
}

std::string TextCodec::terminalEncodingName()
{
    const std::string codeset = platform::terminalCodeset();
    return codeset.empty() ? systemEncodingName() : codeset;
}

TextCodec::TextCodec(std::string_view name) : conv_(std::make_unique<Converter>())
{
    std::string requested(name);
    // "system" in upper or lower case and the empty name both select the locale's encoding.
    if (lower(requested) == "system" || requested.empty())
        requested = systemEncodingName();
    utf8_ = isUtf8Name(requested);

    UErrorCode err = U_ZERO_ERROR;
    conv_->conv = ucnv_open(utf8_ ? "UTF-8" : requested.c_str(), &err);
    if (U_FAILURE(err) || !conv_->conv)
        throw EncodingError("未知的文本编码：" + std::string(name));
    if (!isAsciiCompatible(conv_->conv))
        throw EncodingError("不支持的文本编码（与 ASCII 不兼容）：" + std::string(name));
    err = U_ZERO_ERROR;
    // By default ICU replaces malformed bytes with U+FFFD and reports success. Stopping with an
    // error instead lets decodeChar tell a bad byte from a real U+FFFD in the text.
    ucnv_setToUCallBack(conv_->conv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    conv_->maxCharSize = std::max<int>(1, ucnv_getMaxCharSize(conv_->conv));
    err = U_ZERO_ERROR;
    const char* canonical = ucnv_getName(conv_->conv, &err);
    // ICU's own name for the converter, so that aliases of one encoding give the same name_.
    name_ = U_SUCCESS(err) && canonical ? canonical : requested;
}

// Defaulted here and not in the class, because destroying a Converter needs its full definition.
TextCodec::~TextCodec() = default;
TextCodec::TextCodec(TextCodec&&) noexcept = default;
TextCodec& TextCodec::operator=(TextCodec&&) noexcept = default;

// Decodes the character at the start of s, which must not be empty, and sets length to the bytes
// it takes. A byte that cannot be decoded gives kUndecodable plus its value, so 0xFF gives
// kUndecodable + 0xFF and different bad bytes stay distinct.
char32_t TextCodec::decodeChar(std::string_view s, std::size_t& length) const
{
    const auto first = static_cast<unsigned char>(s[0]);
    if (first < 0x80) {
        length = 1;
        return first;
    }
    if (utf8_) {
        const char32_t c = utf8::decode(s, length);
        return c == utf8::kInvalid ? kUndecodable + first : c;
    }
    const char* src = s.data();
    // The converter sees at most one character's worth of bytes, however long the rest of the line
    // is.
    const char* limit =
        s.data() + std::min<std::size_t>(s.size(), static_cast<std::size_t>(conv_->maxCharSize));
    UErrorCode err = U_ZERO_ERROR;
    ucnv_reset(conv_->conv);
    const UChar32 c = ucnv_getNextUChar(conv_->conv, &src, limit, &err);
    // A call that consumed nothing counts as a failure too: callers advance by length, and a
    // length of 0 would keep their loops from ending.
    if (U_FAILURE(err) || src <= s.data()) {
        ucnv_reset(conv_->conv);
        length = 1;
        return kUndecodable + first;
    }
    length = static_cast<std::size_t>(src - s.data());
    return static_cast<char32_t>(c);
}

// ASCII bytes skip the decoder, which keeps counting fast on mostly ASCII text. s must not be
// empty.
std::size_t TextCodec::charLength(std::string_view s) const
{
    std::size_t length = 1;
    if (static_cast<unsigned char>(s[0]) >= 0x80)
        decodeChar(s, length);
    return length;
}

std::size_t TextCodec::countChars(std::string_view s) const
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < s.size(); ++count)
        i += charLength(s.substr(i));
    return count;
}

// The bytes taken by the first n characters of s; when s has fewer than n, its whole size.
std::size_t TextCodec::prefixBytes(std::string_view s, std::size_t n) const
{
    std::size_t i = 0;
    for (std::size_t k = 0; k < n && i < s.size(); ++k)
        i += charLength(s.substr(i));
    return i;
}

std::u32string TextCodec::foldCase(std::string_view s) const
{
    std::u32string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t length = 1;
        const char32_t c = decodeChar(s.substr(i), length);
        // Simple folding maps one code point to one code point ("ß" stays "ß" and does not become
        // "ss"), so index k of the result is still character k of s. Marked bytes are no code
        // points and bypass ICU.
        out.push_back(c >= kUndecodable
                          ? c
                          : static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT)));
        i += length;
    }
    return out;
}

std::string TextCodec::toUtf8(std::string_view s) const
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t length = 1;
        const char32_t c = decodeChar(s.substr(i), length);
        utf8::append(out, c >= kUndecodable ? U'\uFFFD' : c);
        i += length;
    }
    return out;
}

// Unlike toUtf8, gives up at the first byte that cannot be decoded; out then holds just the text
// before it.
bool TextCodec::toUtf8Exactly(std::string_view s, std::string& out) const
{
    out.clear();
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t length = 1;
        const char32_t c = decodeChar(s.substr(i), length);
        if (c >= kUndecodable)
            return false;
        utf8::append(out, c);
        i += length;
    }
    return true;
}

// Goes through UTF-16, ICU's pivot form. lossless may be null; otherwise it turns false when
// malformed input or a character missing from the encoding had to be substituted.
std::string TextCodec::fromUtf8(std::string_view utf8, bool* lossless) const
{
    if (lossless)
        *lossless = true;
    if (utf8.empty())
        return {};
    UErrorCode err = U_ZERO_ERROR;
    int32_t unitCount = 0;
    int32_t substitutions = 0;
    // UTF-8 never needs more UTF-16 units than it has bytes (a 4-byte character becomes 2 units);
    // the extra one leaves room for the terminator.
    std::vector<UChar> units(utf8.size() + 1);
    u_strFromUTF8WithSub(units.data(), static_cast<int32_t>(units.size()), &unitCount, utf8.data(),
                         static_cast<int32_t>(utf8.size()), 0xFFFD, &substitutions, &err);
    if (U_FAILURE(err))
        throw EncodingError("文本不是有效的 UTF-8");
    if (substitutions > 0 && lossless)
        *lossless = false;
    if (utf8_) {
        // A UTF-16 unit needs at most 3 bytes: "中" is 1 unit and 3 bytes, while a surrogate pair
        // is 2 units and 4 bytes.
        std::string out(static_cast<std::size_t>(unitCount) * 3 + 1, '\0');
        int32_t n = 0;
        err = U_ZERO_ERROR;
        u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &n, units.data(), unitCount, &err);
        out.resize(static_cast<std::size_t>(n));
        return out;
    }

    UConverter* conv = conv_->conv;
    ucnv_reset(conv);
    std::string out(static_cast<std::size_t>(unitCount) * static_cast<std::size_t>(conv_->maxCharSize) + 16,
                    '\0');
    // Detect characters the encoding cannot express: the substitution callback marks them.
    struct Flag
    {
        bool substituted = false;
    } flag;
    UConverterFromUCallback oldCb = nullptr;
    const void* oldCtx = nullptr;
    err = U_ZERO_ERROR;
    ucnv_setFromUCallBack(
        conv,
        [](const void* ctx, UConverterFromUnicodeArgs* args, const UChar* cu, int32_t len, UChar32 cp,
           UConverterCallbackReason reason, UErrorCode* e) {
            // Reasons up to UCNV_IRREGULAR concern text that cannot be converted. The later ones
            // announce a reset, close or clone of the converter and must not mark the text as
            // lossy.
            if (reason <= UCNV_IRREGULAR)
                const_cast<Flag*>(static_cast<const Flag*>(ctx))->substituted = true;
            UCNV_FROM_U_CALLBACK_SUBSTITUTE(nullptr, args, cu, len, cp, reason, e);
        },
        &flag, &oldCb, &oldCtx, &err);
    err = U_ZERO_ERROR;
    const int32_t n =
        ucnv_fromUChars(conv, out.data(), static_cast<int32_t>(out.size()), units.data(), unitCount, &err);
    UConverterFromUCallback dummyCb = nullptr;
    const void* dummyCtx = nullptr;
    UErrorCode restoreErr = U_ZERO_ERROR;
    // flag lives on this stack frame, so the old callback goes back before any return or throw;
    // otherwise the next reset would call into a dead context.
    ucnv_setFromUCallBack(conv, oldCb, oldCtx, &dummyCb, &dummyCtx, &restoreErr);
    ucnv_reset(conv);
    if (U_FAILURE(err))
        throw EncodingError("无法将文本转换为编码 " + name_);
    out.resize(static_cast<std::size_t>(n));
    if (flag.substituted && lossless)
        *lossless = false;
    return out;
}

bool isAscii(std::string_view s)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t i = 0;
    const std::size_t n = s.size();
    // Tests the top bit of eight bytes at a time; memcpy allows any alignment. With 11 bytes, one
    // word covers the first 8 and the loop below takes the last 3.
    for (; i + 8 <= n; i += 8) {
        uint64_t word;
        std::memcpy(&word, p + i, 8);
        if (word & 0x8080808080808080ULL)
            return false;
    }
    for (; i < n; ++i) {
        if (p[i] & 0x80)
            return false;
    }
    return true;
}

std::string icuVersion()
{
    UVersionInfo version;
    u_getVersion(version);
    char text[U_MAX_VERSION_STRING_LENGTH] = {};
    u_versionToString(version, text);
    return text;
}

} // namespace lindquay

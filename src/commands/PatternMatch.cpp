#include "commands/PatternMatch.h"

#include "platform/Paths.h"
#include "textio/Utf8.h"

#include "commands/CompiledPattern.h"

#include <cstring>

namespace lindquay {

namespace {

std::string pcre2Message(int code)
{
    PCRE2_UCHAR buffer[256];
    const int n = pcre2_get_error_message(code, buffer, sizeof buffer);
    if (n < 0)
        return "PCRE2 error " + std::to_string(code);
    return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
}

// The reason for a pattern PCRE2 refuses: the common ones in the program's words, the rest as PCRE2 says
// them.
std::string compileErrorReason(int code)
{
    switch (code) {
    case PCRE2_ERROR_MISSING_CLOSING_PARENTHESIS:
        return "缺少右括号“)”";
    case PCRE2_ERROR_UNMATCHED_CLOSING_PARENTHESIS:
        return "多出的右括号“)”，前面没有与之配对的“(”";
    case PCRE2_ERROR_MISSING_SQUARE_BRACKET:
        return "字符类缺少右方括号“]”";
    case PCRE2_ERROR_QUANTIFIER_INVALID:
        return "重复符号（* + ? {n}）前面没有可以重复的内容";
    case PCRE2_ERROR_END_BACKSLASH:
        return "表达式以单独的反斜杠“\\”结尾";
    case PCRE2_ERROR_UNKNOWN_ESCAPE:
    case PCRE2_ERROR_UNSUPPORTED_ESCAPE_SEQUENCE:
        return "无法识别的转义序列（反斜杠后的字符）";
    case PCRE2_ERROR_LOOKBEHIND_NOT_FIXED_LENGTH:
        return "向后查找（?<= 或 ?<!）中的内容长度必须固定";
    case PCRE2_ERROR_UNKNOWN_UNICODE_PROPERTY:
    case PCRE2_ERROR_MALFORMED_UNICODE_PROPERTY:
        return "未知的 Unicode 属性（\\p 或 \\P 之后）";
    default:
        return "PCRE2 报告：" + pcre2Message(code);
    }
}

// Characters of UTF-8 text before byte offset, a stray byte counting as one.
std::size_t charsBefore(std::string_view text, std::size_t offset)
{
    const std::string_view head = text.substr(0, offset);
    std::size_t chars = 0;
    for (std::size_t i = 0, length = 1; i < head.size(); i += length, ++chars)
        utf8::decode(head.substr(i), length);
    return chars;
}

} // namespace

PatternError::PatternError(std::size_t position, const std::string& reason)
    : std::runtime_error("正则表达式有误（第 " + std::to_string(position) + " 个字符）：" + reason),
      position_(position)
{
}

PatternError compileError(std::string_view pattern, int code, std::size_t offset)
{
    return PatternError(charsBefore(pattern, offset) + 1, compileErrorReason(code));
}

namespace {

std::string stopMessage(const PatternLimitHit& hit, const std::filesystem::path& path, std::int64_t number,
                        bool rewriting)
{
    std::string text = "正则表达式在“" + platform::textOf(path) + "”第 " + std::to_string(number) +
                       " 行超出了匹配的限度（" + hit.what() + "），处理已停止";
    if (rewriting)
        text += "，该文件未作改动";
    return text + "。请简化正则表达式后再试。";
}

} // namespace

PatternStopped::PatternStopped(const PatternLimitHit& hit, const std::filesystem::path& path,
                               std::int64_t number, bool rewriting)
    : std::runtime_error(stopMessage(hit, path, number, rewriting))
{
}

CompiledPattern::CompiledPattern(std::string_view pattern, std::uint32_t options)
{
    int error = 0;
    PCRE2_SIZE offset = 0;
    // An empty string_view may have no data; PCRE2 wants a pointer.
    const auto* text = reinterpret_cast<PCRE2_SPTR>(pattern.empty() ? "" : pattern.data());
    code = pcre2_compile(text, pattern.size(), options, &error, &offset, nullptr);
    if (!code)
        throw compileError(pattern, error, offset);
    matchData = pcre2_match_data_create_from_pattern(code, nullptr);
    matchContext = pcre2_match_context_create(nullptr);
    if (!matchData || !matchContext) {
        // The destructor does not run for an object whose constructor throws.
        pcre2_match_context_free(matchContext);
        pcre2_match_data_free(matchData);
        pcre2_code_free(code);
        throw std::bad_alloc();
    }
    jit = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
    if (jit) {
        jitStack = pcre2_jit_stack_create(32 * 1024, 64 * 1024 * 1024, nullptr);
        if (jitStack)
            pcre2_jit_stack_assign(matchContext, nullptr, jitStack);
    }
}

CompiledPattern::~CompiledPattern()
{
    pcre2_jit_stack_free(jitStack);
    pcre2_match_context_free(matchContext);
    pcre2_match_data_free(matchData);
    pcre2_code_free(code);
}

struct PatternMatcher::Compiled : CompiledPattern
{
    using CompiledPattern::CompiledPattern;
};

namespace {

// MATCH_INVALID_UTF: a line that is no valid UTF-8 is still searched (its invalid bytes match nothing) rather
// than refused, and no line is checked first.
std::uint32_t matcherOptions(bool ignoreCase)
{
    return PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF | (ignoreCase ? PCRE2_CASELESS : 0);
}

} // namespace

namespace {

// Whether no match of pattern can hold a LF or depend on what lies beyond its line, so that a search over
// many lines finds every line's matches; multiline is set when it holds ^, which then has to match after
// every LF. Conservative: anything not known to stay within a line says no.
bool staysInLine(std::string_view pattern, bool& multiline)
{
    multiline = false;
    bool inClass = false;
    const auto isAlnum = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    };
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        const char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
        // A control character might be the LF itself or the start of a range over it.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
        if (c == '\\') {
            if (isAlnum(next)) {
                // Classes that exclude the line end; outside a class also \N, horizontal space and the
                // assertions about words and the match's start.
                const std::string_view allowed = inClass ? "dwSV" : "dwSVNbBKh";
                if (allowed.find(next) == std::string_view::npos)
                    return false;
                if (next == 'N' && i + 2 < pattern.size() && pattern[i + 2] == '{')
                    return false; // \N{U+...} names a character
            } else if (next == '\0') {
                return false;
            }
            ++i;
            continue;
        }
        if (inClass) {
            if (c == '[' && next == ':')
                return false; // a POSIX class such as [:space:]
            if (c == ']')
                inClass = false;
            continue;
        }
        switch (c) {
        case '[':
            if (next == '^')
                return false;
            inClass = true;
            if (next == ']')
                ++i; // a ] right after [ is a member
            break;
        case '$':
            return false;
        case '^':
            multiline = true;
            break;
        case '(':
            if (next == '*' || (next == '?' && (i + 2 >= pattern.size() || pattern[i + 2] != ':')))
                return false;
            break;
        default:
            break;
        }
    }
    return !inClass;
}

} // namespace

PatternMatcher::PatternMatcher(std::string_view pattern, bool ignoreCase, const TextCodec& codec)
    : compiled_(std::make_unique<Compiled>(pattern, matcherOptions(ignoreCase))), codec_(&codec)
{
    bool multiline = false;
    if (!codec.isUtf8() || !staysInLine(pattern, multiline))
        return;
    // (*LF): a dot and \N stop at LF alone, and ^ under multiline follows LF, whatever PCRE2 was built with.
    const std::string lines = "(*LF)" + std::string(pattern);
    try {
        lines_ =
            std::make_unique<Compiled>(lines, matcherOptions(ignoreCase) | (multiline ? PCRE2_MULTILINE : 0));
    } catch (const PatternError&) {
        // Each line is matched on its own then.
        return;
    }
    // Without a first byte to look for, PCRE2 tries a match at every place; a byte that every match holds
    // then finds the lines to try far sooner. Caseless, PCRE2 does not say whether that byte stands for both
    // cases: only a byte that has none will do.
    std::uint32_t firstType = 0;
    std::uint32_t lastType = 0;
    std::uint32_t last = 0;
    pcre2_pattern_info(lines_->code, PCRE2_INFO_FIRSTCODETYPE, &firstType);
    pcre2_pattern_info(lines_->code, PCRE2_INFO_LASTCODETYPE, &lastType);
    pcre2_pattern_info(lines_->code, PCRE2_INFO_LASTCODEUNIT, &last);
    const bool hasCase = last >= 0x80 || (last >= 'a' && last <= 'z') || (last >= 'A' && last <= 'Z');
    if (firstType == 0 && lastType == 1 && last != '\n' && !(ignoreCase && hasCase))
        required_ = static_cast<int>(last);
}

std::size_t PatternMatcher::findInLines(std::string_view text, std::size_t from, std::size_t* end) const
{
    *end = std::string_view::npos;
    if (required_ >= 0) {
        const void* at =
            from < text.size() ? std::memchr(text.data() + from, required_, text.size() - from) : nullptr;
        return at ? static_cast<std::size_t>(static_cast<const char*>(at) - text.data())
                  : std::string_view::npos;
    }
    const int rc = lines_->match(text, from, 0);
    if (rc == PCRE2_ERROR_NOMATCH)
        return std::string_view::npos;
    if (rc < 0)
        throw PatternLimitHit(pcre2Message(rc));
    // Nothing in the pattern looks past its line (ever the same at a line's start and end: ^ there, \b), so
    // a match that ends before the line's end is one in the line alone.
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(lines_->matchData);
    *end = ovector[1];
    return ovector[0];
}

PatternMatcher::~PatternMatcher() = default;
PatternMatcher::PatternMatcher(PatternMatcher&&) noexcept = default;
PatternMatcher& PatternMatcher::operator=(PatternMatcher&&) noexcept = default;

void PatternMatcher::setMatchLimit(std::uint32_t limit)
{
    pcre2_set_match_limit(compiled_->matchContext, limit);
    if (lines_)
        pcre2_set_match_limit(lines_->matchContext, limit);
}

std::int64_t PatternMatcher::countUtf8(std::string_view text, std::int64_t limit) const
{
    const Compiled& c = *compiled_;
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.empty() ? "" : text.data());
    const PCRE2_SIZE length = text.size();
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(c.matchData);
    std::int64_t n = 0;
    PCRE2_SIZE start = 0;
    while (start <= length) {
        const int rc = c.match(text, start, 0);
        if (rc == PCRE2_ERROR_NOMATCH)
            break;
        if (rc < 0)
            throw PatternLimitHit(pcre2Message(rc));
        if (++n >= limit)
            break;
        const PCRE2_SIZE begin = ovector[0];
        PCRE2_SIZE end = ovector[1];
        // An empty match (or one that \K moved back) counts once; the next search starts one character on.
        if (end <= begin) {
            if (begin >= length)
                break;
            std::size_t step = 1;
            if (subject[begin] >= 0x80)
                utf8::decode(text.substr(begin), step);
            end = begin + step;
        }
        start = end;
    }
    return n;
}

std::int64_t PatternMatcher::count(std::string_view line, std::int64_t limit) const
{
    if (limit <= 0)
        return 0;
    if (codec_->isUtf8() || isAscii(line))
        return countUtf8(line, limit);
    converted_.clear();
    for (std::size_t i = 0; i < line.size();) {
        const auto b = static_cast<unsigned char>(line[i]);
        if (b < 0x80) {
            converted_.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        std::size_t length = 1;
        const char32_t ch = codec_->decodeChar(line.substr(i), length);
        utf8::append(converted_, ch >= TextCodec::kUndecodable ? char32_t{0xFFFD} : ch);
        i += length;
    }
    return countUtf8(converted_, limit);
}

bool CountPatternMatch(std::string_view text, const PatternMatcher& pattern, std::int32_t minCount)
{
    return minCount <= 0 || pattern.count(text, minCount) >= minCount;
}

std::string pcre2Version()
{
    // "10.42 2022-12-11": the number is what people compare.
    char text[64] = {};
    pcre2_config(PCRE2_CONFIG_VERSION, text);
    std::string version = text;
    return version.substr(0, version.find(' '));
}

} // namespace lindquay

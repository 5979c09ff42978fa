#pragma once

// Inside the commands only: the one way a PCRE2 pattern is compiled and made ready to match, for Find's and
// Delete's matcher, Replace text and Find's highlighting.

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdint>
#include <string_view>

namespace lindquay {

// A compiled pattern with what matching it needs: its match data and a match context, with a JIT stack that
// grows to 64 MiB where the JIT took the pattern (PCRE2's own 32 KiB would stop alternations repeated over a
// long line).
struct CompiledPattern
{
    pcre2_code* code = nullptr;
    pcre2_match_data* matchData = nullptr;
    pcre2_match_context* matchContext = nullptr;
    pcre2_jit_stack* jitStack = nullptr;
    bool jit = false;

    // Throws PatternError (as compileError words it) for a pattern PCRE2 refuses, std::bad_alloc when PCRE2
    // has no memory for its match data.
    CompiledPattern(std::string_view pattern, std::uint32_t options);
    ~CompiledPattern();
    CompiledPattern(const CompiledPattern&) = delete;
    CompiledPattern& operator=(const CompiledPattern&) = delete;

    // pcre2_match, through the JIT where it took the pattern and no option asks for the interpreter.
    int match(std::string_view subject, std::size_t start, std::uint32_t options) const
    {
        // An empty string_view may have no data; PCRE2 wants a pointer.
        const auto* s = reinterpret_cast<PCRE2_SPTR>(subject.empty() ? "" : subject.data());
        return jit && options == 0
                   ? pcre2_jit_match(code, s, subject.size(), start, options, matchData, matchContext)
                   : pcre2_match(code, s, subject.size(), start, options, matchData, matchContext);
    }
};

} // namespace lindquay

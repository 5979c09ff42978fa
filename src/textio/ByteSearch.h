#pragma once

#include <cstddef>
#include <string_view>

namespace lindquay {

// The first place at or after from where the bytes of needle occur in text, or npos; an empty needle is found
// at from. Built for texts that mostly do not hold the needle: many positions at a time (16 with SSE2, 32
// where the processor has AVX2, chosen at run time) are tested for the needle's first and last byte together,
// and only positions where both agree are compared in full.
std::size_t searchBytes(std::string_view text, std::string_view needle, std::size_t from = 0);

} // namespace lindquay

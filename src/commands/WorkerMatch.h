#pragma once

#include "commands/KeyMatch.h"
#include "commands/PatternMatch.h"
#include "textio/TextCodec.h"

#include <optional>
#include <string>

namespace lindquay {

// A codec and the key or pattern matcher built on it, for one worker of a walk (neither serves two threads at
// once). The branch has checked the key with a codec of its own first, so this throws only what that check
// threw.
struct WorkerMatch
{
    WorkerMatch(const std::string& encoding, const std::string& keyText, bool ignoreCase, bool regex)
        : codec(encoding)
    {
        if (regex)
            pattern.emplace(keyText, ignoreCase, codec);
        else
            key.emplace(KeyMatcher::fromPanel(keyText, ignoreCase, codec));
    }
    WorkerMatch(const WorkerMatch&) = delete;
    WorkerMatch& operator=(const WorkerMatch&) = delete;

    TextCodec codec;
    std::optional<KeyMatcher> key;
    std::optional<PatternMatcher> pattern;
};

} // namespace lindquay

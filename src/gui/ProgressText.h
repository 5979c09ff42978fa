#pragma once

#include "job/JobControl.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace lindquay {

// What the progress bar shows of a running job: how far the step in work has got, and its words.
struct ProgressView
{
    std::optional<int> permille; // of the step; none while the step has no measure (the engine sorting)
    QString text;                // "读取 45%  12.3 MB/s  剩余 12 秒"; empty before anything can be said
};

// The step's view: phase and how far it has got (done of total, in bytes for reading and for a streaming
// command, in lines for writing back), seconds since the step began and the done the step began with. The
// rate and the time left show once the step has run a second and two seconds.
ProgressView progressView(JobPhase phase, std::uint64_t done, std::uint64_t total, double seconds,
                          std::uint64_t doneAtStart = 0);

// "12 秒", "3 分 05 秒", "2 小时 07 分".
QString durationText(double seconds);

} // namespace lindquay

/*
 * Turns a running job's raw counts into a bar position and a line of text. progressView joins up
 * to three pieces with two spaces: the phase with its percentage, the rate and the time left,
 * leaving out a piece that cannot be told yet. Nothing is kept between calls, so the caller passes
 * the elapsed seconds and the starting count each time.
 */
#include "gui/ProgressText.h"

#include "textio/NumberText.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace lindquay {

namespace {

QString bytesRate(double perSecond)
{
    if (perSecond >= 1024.0 * 1024.0 * 1024.0)
        return QStringLiteral("%1 GB/s").arg(perSecond / (1024.0 * 1024.0 * 1024.0), 0, 'f', 1);
    if (perSecond >= 1024.0 * 1024.0)
        return QStringLiteral("%1 MB/s").arg(perSecond / (1024.0 * 1024.0), 0, 'f', 1);
    return QStringLiteral("%1 KB/s").arg(perSecond / 1024.0, 0, 'f', 1);
}

QString phaseName(JobPhase phase)
{
    switch (phase) {
    case JobPhase::Reading:
        return QStringLiteral("读取");
    case JobPhase::Sorting:
        return QStringLiteral("排序");
    case JobPhase::Writing:
        return QStringLiteral("写回");
    // No name here, so progressView leaves out the percentage piece and shows just the rate and
    // the time left.
    case JobPhase::Working:
        break;
    }
    return QString();
}

} // namespace

QString durationText(double seconds)
{
    // Rounded up before the unit is chosen: 59.2 becomes 60 and reads "1 分 00 秒". A negative time
    // counts as 0.
    const auto s = static_cast<long long>(std::ceil(std::max(0.0, seconds)));
    if (s < 60)
        return QStringLiteral("%1 秒").arg(s);
    if (s < 3600)
        return QStringLiteral("%1 分 %2 秒").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1 小时 %2 分").arg(s / 3600).arg((s % 3600) / 60, 2, 10, QLatin1Char('0'));
}

ProgressView progressView(JobPhase phase, std::uint64_t done, std::uint64_t total, double seconds,
                          std::uint64_t doneAtStart)
{
    ProgressView view;
    QStringList parts;
    const QString name = phaseName(phase);
    if (phase == JobPhase::Sorting) {
        // The engine says nothing until the first line comes out: no bar to fill, only the time it has taken.
        parts << name;
        if (seconds >= 1)
            parts << QStringLiteral("已用 ") + durationText(seconds);
        view.text = parts.join(QStringLiteral("  "));
        return view;
    }
    // The clamp keeps permille at 1000 or below and total - done from wrapping.
    done = std::min(done, total);
    const double part = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 0.0;
    view.permille = static_cast<int>(1000.0 * part);
    if (!name.isEmpty())
        parts << QStringLiteral("%1 %2%").arg(name).arg(static_cast<int>(100.0 * part));
    // Work done before the step began does not count: going from 400 to 1000 in 3 seconds is 200 a
    // second, not 333. The inner min gives 0 instead of wrapping when done is below doneAtStart.
    const std::uint64_t gained = done - std::min(done, doneAtStart);
    if (seconds >= 1 && gained > 0 && done < total) {
        const double rate = static_cast<double>(gained) / seconds;
        parts << (phase == JobPhase::Writing
                      ? QStringLiteral("%1 行/秒")
                            .arg(QString::fromStdString(groupedNumber(static_cast<std::uint64_t>(rate))))
                      : bytesRate(rate));
        if (seconds >= 2)
            parts << QStringLiteral("剩余 ") + durationText(static_cast<double>(total - done) / rate);
    }
    view.text = parts.join(QStringLiteral("  "));
    return view;
}

} // namespace lindquay

#include "flash_progress.h"

#include "console_out.h"
#include "loader_dialogue.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr int kBarCells = 30;

QString Clock(double seconds) {
    const int s = int(std::lround(std::max(0.0, seconds)));
    return QStringLiteral("%1:%2").arg(s / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}
} // namespace

FlashProgress::FlashProgress(const QStringList& ports, bool terminal)
    : ports_(ports), terminal_(terminal), rows_(std::size_t(ports.size())) {
    for (const QString& p : ports) portWidth_ = std::max(portWidth_, int(p.size()));
}

QString FlashProgress::BarLine(const QString& port, int width, int k, int n, double seconds) {
    const int percent = n > 0 ? LoaderDialogue::ProgressPercent(k, n) : 0;
    const int filled = n > 0 ? k * kBarCells / n : 0;
    const QString bar = QString(filled, QLatin1Char('#')) + QString(kBarCells - filled, QLatin1Char('-'));
    const QString left = k > 0 && k < n ? Clock(seconds * (n - k) / k) : QStringLiteral("--:--");
    return QStringLiteral("%1 [%2] %3/%4 %5% %6 left %7")
        .arg(port.leftJustified(width), bar)
        .arg(k, 3)
        .arg(n)
        .arg(percent, 3)
        .arg(Clock(seconds), k >= n ? QStringLiteral("00:00") : left);
}

QString FlashProgress::PlainLine(const QString& port, int k, int n) {
    return QStringLiteral("%1: %2% (%3/%4)").arg(port).arg(LoaderDialogue::ProgressPercent(k, n)).arg(k).arg(n);
}

void FlashProgress::Update(int i, int k, int n, double seconds) {
    Row& row = rows_.at(std::size_t(i));
    row.k = k;
    row.n = n;
    row.seconds = seconds;
    if (terminal_) {
        redraw();
        return;
    }
    // A line whenever a new tenth is reached; a step over two tenths gives one.
    const int tenth = n > 0 ? k * 10 / n : 0;
    if (tenth > row.lastTenth) {
        row.lastTenth = tenth;
        PrintOut(PlainLine(ports_.at(i), k, n));
    }
}

void FlashProgress::redraw() {
    QString text;
    if (drawn_) text += QStringLiteral("\x1b[%1A").arg(rows_.size()); // back to the first bar
    for (std::size_t i = 0; i < rows_.size(); ++i)
        text += QStringLiteral("\r\x1b[2K") +
                BarLine(ports_.at(qsizetype(i)), portWidth_, rows_[i].k, rows_[i].n, rows_[i].seconds) +
                QLatin1Char('\n');
    drawn_ = true;
    WriteOut(text);
}

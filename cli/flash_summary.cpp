/*
 * Formats the per-port lines printed at the end of a flash run, and picks the run's exit code as
 * the worst of the ports' codes through Worse. Seconds are rounded to tenths as in the JSON
 * record.
 */
#include "flash_summary.h"

#include <cmath>

namespace {
double Tenths(double seconds) { return std::round(seconds * 10.0) / 10.0; }
} // namespace

QString SummaryLine(const FlashOutcome& o) {
    QString line = QStringLiteral("%1: %2, %3/%4 blocks, %5 s")
                       .arg(o.port, o.ok ? QStringLiteral("ok") : QStringLiteral("failed"))
                       .arg(o.blocksConfirmed)
                       .arg(o.blockCount)
                       .arg(Tenths(o.seconds), 0, 'f', 1);
    if (!o.version.isEmpty()) line += QStringLiteral(", version %1").arg(o.version);
    // One line per port: a reason of several lines is joined.
    if (!o.ok) line += QStringLiteral(" (exit %1): %2").arg(int(o.code)).arg(QString(o.reason).replace(QLatin1Char('\n'), QStringLiteral("; ")));
    return line;
}

QString DryRunLine(const FlashOutcome& o) {
    if (!o.ok) {
        QString line = QStringLiteral("%1: dry run: failed (exit %2)").arg(o.port).arg(int(o.code));
        if (!o.reason.isEmpty()) line += QStringLiteral(": ") + QString(o.reason).replace(QLatin1Char('\n'), QStringLiteral("; "));
        return line;
    }
    // The version is printed even when it is empty.
    return QStringLiteral("%1: dry run: ok, version %2; would load %3 blocks").arg(o.port, o.version).arg(o.blockCount);
}

ExitCode WorstCode(const std::vector<FlashOutcome>& outcomes) {
    ExitCode worst = ExitCode::Ok;
    // An empty list gives Ok.
    for (const FlashOutcome& o : outcomes) worst = Worse(worst, o.code);
    return worst;
}

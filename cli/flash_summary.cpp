#include "flash_summary.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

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

QByteArray SummaryJson(const std::vector<FlashOutcome>& outcomes) {
    QJsonArray list;
    for (const FlashOutcome& o : outcomes) {
        QJsonObject item{
            {QStringLiteral("port"), o.port},
            {QStringLiteral("result"), QString::fromLatin1(ResultCode(o.result).data(), qsizetype(ResultCode(o.result).size()))},
            {QStringLiteral("blocks_confirmed"), o.blocksConfirmed},
            {QStringLiteral("block_count"), o.blockCount},
            {QStringLiteral("seconds"), Tenths(o.seconds)},
            {QStringLiteral("reason"), o.reason},
            {QStringLiteral("exit_code"), int(o.code)},
        };
        if (!o.version.isEmpty()) item.insert(QStringLiteral("version"), o.version);
        list.append(item);
    }
    return QJsonDocument(list).toJson(QJsonDocument::Indented);
}

ExitCode WorstCode(const std::vector<FlashOutcome>& outcomes) {
    ExitCode worst = ExitCode::Ok;
    for (const FlashOutcome& o : outcomes) worst = Worse(worst, o.code);
    return worst;
}

/*
 * Checks a soak run from both sides. ParseSimSummary turns the simulator's summary line into named
 * counts, counts per report kind and two card sums, and LogTally::add sorts each log line into a
 * report line, version line, card line or unexplained one. CompareSoak then compares the two and
 * returns a list of problems, empty when they agree. Both lookup tables are function-local statics
 * built on first use.
 */
#include "soak_check.h"

#include <QHash>
#include <QRegularExpression>

namespace {
// The log line of each report as the window shows it. The window's link runs
// with isInvers: the controller's direction 1 is the exit, 2 the entry. Kept
// here on its own, not taken from the window, so that the soak checks it.
const QHash<QString, QString>& LineOfReport() {
    static const QHash<QString, QString> table = {
        {QStringLiteral("OKOK1OKOK2"), QStringLiteral("Ключ записан")},
        {QStringLiteral("NIKET"), QStringLiteral("Турникет присутствует :)")},
        {QStringLiteral("OPE1"), QStringLiteral("Был проход на ВыХОД по карте!")},
        {QStringLiteral("OPE2"), QStringLiteral("Был проход на ВХОД по карте!")},
        {QStringLiteral("NOT1"), QStringLiteral("Истекло время прохода на ВыХОД по карте!")},
        {QStringLiteral("NOT2"), QStringLiteral("Истекло время прохода на ВХОД по карте!")},
        {QStringLiteral("OPD1"), QStringLiteral("Был проход на ВыХОД от ОХРАНЫ!")},
        {QStringLiteral("OPD2"), QStringLiteral("Был проход на ВХОД от ОХРАНЫ!")},
        {QStringLiteral("NOD1"), QStringLiteral("Истекло время прохода на ВыХОД от ОХРАНЫ!")},
        {QStringLiteral("NOD2"), QStringLiteral("Истекло время прохода на ВХОД от ОХРАНЫ!")},
        {QStringLiteral("ERS1"), QStringLiteral("Считыватель 1 не работает!!!")},
        {QStringLiteral("ERS2"), QStringLiteral("Считыватель 2 не работает!!!")},
        {QStringLiteral("PDE1"),
         QStringLiteral("Турникет Завис над Датчиками а турникет на ВЫХОД хотят открыть")},
        {QStringLiteral("PDE2"),
         QStringLiteral("Турникет Завис над Датчиками а турникет на ВХОД хотят открыть")},
        {QStringLiteral("PXD1"), QStringLiteral("Осуществлен проход на ВЫХОД")},
        {QStringLiteral("PXD2"), QStringLiteral("Осуществлен проход на ВХОД")},
        {QStringLiteral("ERR1"), QStringLiteral("Турникет Завис над Датчиками а к считывателю "
                                                "на ВЫХОД к поднесли карту")},
        {QStringLiteral("ERR2"), QStringLiteral("Турникет Завис над Датчиками а к считывателю "
                                                "на ВХОД к поднесли карту")},
        {QStringLiteral("OKSV"), QStringLiteral("Оценки стерты")},
        {QStringLiteral("OPEG"), QStringLiteral("Геркон открыт")},
        {QStringLiteral("CLOG"), QStringLiteral("Геркон закрыт")},
        {QStringLiteral("DTER"), QStringLiteral("Турникет ЗАВИС над Датчиками!!!")},
        {QStringLiteral("MOD0"), QStringLiteral("MOD0 Турникет не запкускается")},
        {QStringLiteral("MOD1"), QStringLiteral("MOD1 Турникет c E-marine TX и интерфейс WIEGAND")},
        {QStringLiteral("MOD2"), QStringLiteral("MOD2 Турникет c E-marine TX и интерфейс DALLAS")},
        {QStringLiteral("MOD3"),
         QStringLiteral("MOD3 Турникет c E-marine TX и интерфейс 485 VELMORN")},
        {QStringLiteral("MOD4"), QStringLiteral("MOD4 Такой режим только для MIFARE!!!!")},
        {QStringLiteral("MOD5"), QStringLiteral("MOD5 Турникет c MIFARE  и интерфейс WIEGAND")},
        {QStringLiteral("MOD6"), QStringLiteral("MOD6 Турникет c MIFARE  и интерфейс DALLAS")},
        {QStringLiteral("MOD7"), QStringLiteral("MOD7 Турникет c MIFARE и интерфейс 485 VELMORN")},
        {QStringLiteral("MOD8"), QStringLiteral("MOD8 Турникет c MIFARE и интерфейс 485 TIRBOLA")},
        {QStringLiteral("MODA"),
         QStringLiteral("MOD A - RS485 (Mifare без проверки ключа), Wiegand 26, Dallas")},
        {QStringLiteral("MODB"),
         QStringLiteral("MOD B - RS485 (Mifare c проверкой ключа), Wiegand 26, Dallas")},
        {QStringLiteral("MODC"), QStringLiteral("MOD C AВТОНОМНЫЙ режим")},
        {QStringLiteral("MODD"), QStringLiteral("MOD D Запись МАСТЕР-КАРТЫ")},
        {QStringLiteral("AKO1"), QStringLiteral("Калитка №1 открыта")},
        {QStringLiteral("AKZ1"), QStringLiteral("Калитка №1 закрыта")},
        {QStringLiteral("AKO2"), QStringLiteral("Калитка №2 открыта")},
        {QStringLiteral("AKZ2"), QStringLiteral("Калитка №2 закрыта")},
    };
    return table;
}

// Built once from LineOfReport by swapping key and value; if two reports ever shared a line, only
// one of them would survive here.
const QHash<QString, QString>& ReportOfLine() {
    static const QHash<QString, QString> inverse = [] {
        QHash<QString, QString> h;
        for (auto it = LineOfReport().begin(); it != LineOfReport().end(); ++it)
            h.insert(it.value(), it.key());
        return h;
    }();
    return inverse;
}

// A version line is this prefix followed by exactly three characters (see LogTally::add).
const QString kVersionPrefix = QStringLiteral("Версия турникета: ");
} // namespace

// For example, "soak: seconds=60 cards=12 kinds=OPE1:3,V:1" gives counts seconds 60 and cards 12
// and byKind OPE1 3 and V 1, but it is not valid because reports_with_line is missing. A line
// without the "soak: " prefix returns the default summary.
SimSummary ParseSimSummary(const QString& line) {
    SimSummary s;
    if (!line.startsWith(QLatin1String("soak: "))) return s;
    const QStringList fields = line.mid(6).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& field : fields) {
        const qsizetype eq = field.indexOf(QLatin1Char('='));
        // Fields without '=' are skipped.
        if (eq < 0) continue;
        const QString key = field.left(eq);
        const QString value = field.mid(eq + 1);
        if (key == QLatin1String("kinds")) {
            for (const QString& kv : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                // Splitting at the last colon keeps any colon inside a kind's name, and colon > 0
                // skips entries with an empty name.
                const qsizetype colon = kv.lastIndexOf(QLatin1Char(':'));
                if (colon > 0) s.byKind[kv.left(colon)] = kv.mid(colon + 1).toLongLong();
            }
        } else if (key == QLatin1String("short_sum")) {
            s.shortSum = value.toULongLong();
        } else if (key == QLatin1String("number_sum")) {
            s.numberSum = value.toULongLong();
        } else {
            // Every other key lands in counts; a value that is not a number becomes 0.
            s.counts[key] = value.toLongLong();
        }
    }
    // Only a summary with both cards and reports_with_line is valid, and CompareSoak refuses any
    // other.
    s.valid = s.counts.contains(QStringLiteral("cards")) &&
              s.counts.contains(QStringLiteral("reports_with_line"));
    return s;
}

// Every line adds to lines first; then the first matching class wins: an exact table line, a
// version line, a card line, or else unexplained.
void LogTally::add(const QString& line) {
    ++lines;
    // Captures the running number, the decimal short number and eight upper-case hex digits; for
    // example "(0000000A)" adds 10 to numberSum.
    static const QRegularExpression cardLine(
        QStringLiteral("^(\\d+)  Карта №: (\\d+) \\(([0-9A-F]{8})\\)$"));
    if (const auto kind = ReportOfLine().constFind(line); kind != ReportOfLine().constEnd()) {
        ++byKind[kind.value()];
        return;
    }
    if (line.startsWith(kVersionPrefix) && line.size() == kVersionPrefix.size() + 3) {
        ++byKind[QStringLiteral("V")];
        return;
    }
    if (const QRegularExpressionMatch m = cardLine.match(line); m.hasMatch()) {
        ++cardLines;
        const std::int64_t running = m.captured(1).toLongLong();
        // Each card's running number must be one more than the previous card's. lastCardNumber
        // moves on even after a gap, so with 5, 6, 8, 9 only 8 is reported; at most five such
        // lines are kept as examples.
        if (running != lastCardNumber + 1 && outOfOrderCards.size() < 5)
            outOfOrderCards << line;
        lastCardNumber = running;
        // The running sums let the numbers logged be matched against those sent without keeping
        // each card.
        shortSum += m.captured(2).toULongLong();
        numberSum += m.captured(3).toULongLong(nullptr, 16);
        return;
    }
    ++unknownCount;
    // Every unexplained line is counted, but only the first five are kept as examples.
    if (unknown.size() < 5) unknown << line;
}

QStringList CompareSoak(const SimSummary& sent, const LogTally& logged) {
    QStringList problems;
    // An invalid summary yields this single problem and nothing else.
    if (!sent.valid) return {QStringLiteral("no summary from the simulator")};

    // Records a problem only on a mismatch, naming the expected and actual values.
    auto expectEqual = [&](const QString& what, std::int64_t expected, std::int64_t actual) {
        if (expected != actual)
            problems << QStringLiteral("%1: expected %2, got %3").arg(what).arg(expected).arg(actual);
    };
    const std::int64_t cards = sent.count(QStringLiteral("cards"));
    // Each report with a line and each card must produce exactly one log line.
    expectEqual(QStringLiteral("log lines (reports with a line + cards)"),
                sent.count(QStringLiteral("reports_with_line")) + cards, logged.lines);
    expectEqual(QStringLiteral("card lines"), cards, logged.cardLines);
    expectEqual(QStringLiteral("cards granted exactly once in their direction"), cards,
                sent.count(QStringLiteral("answered_once")));
    // Each of these simulator counts must be zero for the run to pass.
    for (const char* key : {"unanswered", "answered_more", "wrong_direction", "erased",
                            "grants_without_card", "other"})
        expectEqual(QStringLiteral("cards/grants %1").arg(QLatin1String(key)), 0,
                    sent.count(QLatin1String(key)));
    // Both sides count the cards by direction: the window's card events, the
    // cards the simulator presented at each reader, and the grants it got
    // back. Under isInvers reader 1 is the exit, answered with A15.
    expectEqual(QStringLiteral("window's exit card events vs cards at reader 1"),
                sent.count(QStringLiteral("cards_reader1")), logged.cardEventsOut);
    expectEqual(QStringLiteral("window's entry card events vs cards at reader 2"),
                sent.count(QStringLiteral("cards_reader2")), logged.cardEventsIn);
    // These two checks compare the simulator's own counts with each other: every card at a reader
    // must draw the grant of its direction.
    expectEqual(QStringLiteral("A15 grants vs cards at reader 1"),
                sent.count(QStringLiteral("cards_reader1")), sent.count(QStringLiteral("grants_a15")));
    expectEqual(QStringLiteral("A25 grants vs cards at reader 2"),
                sent.count(QStringLiteral("cards_reader2")), sent.count(QStringLiteral("grants_a25")));
    expectEqual(QStringLiteral("card events without a direction"), 0, logged.cardEventsOther);
    // Equal sums confirm the card numbers went from the simulator to the log intact, although
    // swapped or offsetting errors could still cancel out.
    if (sent.shortSum != logged.shortSum)
        problems << QStringLiteral("sum of logged card short numbers: expected %1, got %2")
                        .arg(sent.shortSum)
                        .arg(logged.shortSum);
    if (sent.numberSum != logged.numberSum)
        problems << QStringLiteral("sum of logged card numbers: expected %1, got %2")
                        .arg(sent.numberSum)
                        .arg(logged.numberSum);
    for (const QString& line : logged.outOfOrderCards)
        problems << QStringLiteral("card running number out of order: %1").arg(line);

    // Report by report: reports with a line appear exactly as often as sent,
    // reports without one never.
    QStringList kinds = sent.byKind.keys() + logged.byKind.keys();
    // The union of kinds from both sides is sorted so problems come out in a stable order.
    kinds.removeDuplicates();
    kinds.sort();
    for (const QString& kind : kinds) {
        // Only "V" and the table's kinds may appear in the log; any other kind expects 0 lines, so
        // a kind sent 7 times and logged 2 times fails with expected 0, got 2.
        const bool hasLine = kind == QLatin1String("V") || LineOfReport().contains(kind);
        const std::int64_t expected = hasLine ? sent.byKind.value(kind) : 0;
        expectEqual(QStringLiteral("lines for %1").arg(kind), expected, logged.byKind.value(kind));
    }
    // Reports the total count of unexplained lines with up to five examples joined by " | ".
    if (logged.unknownCount > 0)
        problems << QStringLiteral("%1 log lines no report explains, e.g. %2")
                        .arg(logged.unknownCount)
                        .arg(logged.unknown.join(QStringLiteral(" | ")));
    return problems;
}

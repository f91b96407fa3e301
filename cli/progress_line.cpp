/*
 * Lays out one port's progress line in terminal columns, counted per code point, so wide
 * characters take two columns and combining marks none. ProgressRowLine clamps the name column and
 * builds the rest of the line from the stage. For loading, LoadingRest tries three tails from
 * fullest to barest, each with the widest bar that fits. Fit then joins name and rest, shrinking
 * the name to what the rest leaves and cutting the whole line only as a last resort. Cuts work on
 * code points, so a surrogate pair is never split.
 */
#include "progress_line.h"

#include "cli_texts.h"
#include "loader_dialogue.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {
constexpr int kBarCells = 30;
constexpr int kMinBarCells = 10;
constexpr int kMinNameColumns = 6;
const QString kEllipsis = QStringLiteral("…");

bool Wide(char32_t c) {
    // These ranges of code points count two columns; every other code point that is not a mark
    // counts one.
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
           (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

int Columns(char32_t c) {
    const QChar::Category category = QChar::category(c);
    // Non-spacing and enclosing marks, and one zero-width code point, add no column.
    if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing || c == 0x200B) return 0;
    return Wide(c) ? 2 : 1;
}

QString Clock(double seconds) {
    // Negative times show as 00:00; 125.4 s rounds to 125 and gives "02:05". Minutes are not
    // capped, so 6000 s gives "100:00".
    const int s = int(std::lround(std::max(0.0, seconds)));
    return QStringLiteral("%1:%2").arg(s / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// The name in exactly `columns` columns: padded, or cut with an ellipsis.
QString NameIn(const QString& name, int columns) {
    const int have = DisplayColumns(name);
    // A name longer than the columns is cut in its middle; a shorter one is padded with spaces to
    // exactly that width.
    if (have > columns) return CutMiddleToColumns(name, columns);
    return name + QString(columns - have, QLatin1Char(' '));
}

// name + " " + rest, the name given what rest leaves (at least a few
// columns), the whole cut to width as the last resort.
QString Fit(const QString& name, int nameColumns, const QString& rest, int width) {
    const int restColumns = DisplayColumns(rest);
    int nameRoom = nameColumns;
    // When the line would overflow, the name gets what the rest leaves, but at least min(6, its
    // own width). With width 40 and a 30-column rest, nameRoom is max(min(6, w), 9) = 9.
    if (width > 0 && nameRoom + 1 + restColumns > width)
        nameRoom = std::max(std::min(kMinNameColumns, DisplayColumns(name)), width - 1 - restColumns);
    // The room is capped at nameColumns, so a name never grows past its column.
    QString line = NameIn(name, std::min(nameRoom, std::max(nameColumns, 1)));
    line += QLatin1Char(' ') + rest;
    return width > 0 ? CutToColumns(line, width) : line;
}

QString LoadingRest(const PortProgress& row, int width, int nameColumns) {
    const int k = row.confirmed;
    const int n = row.blocks;
    // With no blocks yet the percentage is 0, which avoids dividing by zero.
    const int percent = n > 0 ? LoaderDialogue::ProgressPercent(k, n) : 0;
    const QString counts = QStringLiteral("%1/%2 %3%").arg(k, 3).arg(n).arg(percent, 3);
    const QString elapsed = Clock(row.seconds);
    // Time left extrapolates the average per block: 20 of 100 blocks in 10 s leaves 10*80/20 = 40
    // s, "00:40". With none confirmed yet it shows "--:--".
    const QString left =
        QStringLiteral("left ") + (k >= n ? QStringLiteral("00:00")
                                          : k > 0 ? Clock(row.seconds * (n - k) / k) : QStringLiteral("--:--"));
    auto bar = [&](int cells) {
        // Cells are filled in proportion, rounded down: 25 of 100 blocks in a 30-cell bar fill 7
        // cells.
        const int filled = n > 0 ? k * cells / n : 0;
        return QLatin1Char('[') + QString(filled, QLatin1Char('#')) + QString(cells - filled, QLatin1Char('-')) +
               QLatin1Char(']');
    };
    // From the fullest to the barest; the first that fits with the whole name wins.
    const QStringList tails{counts + QLatin1Char(' ') + elapsed + QLatin1Char(' ') + left,
                            counts + QLatin1Char(' ') + elapsed, counts};
    // Without a width, room is exactly what a full bar, its brackets, a space and the fullest tail
    // take, so the fullest form always wins.
    const int room = width > 0 ? width - nameColumns - 1 : kBarCells + 2 + 1 + DisplayColumns(tails.first());
    for (const QString& tail : tails) {
        // Three columns go to the brackets and the space before the tail. A bar under 10 cells is
        // not drawn, and the next, barer tail is tried.
        const int cells = std::min(kBarCells, room - DisplayColumns(tail) - 3);
        if (cells >= kMinBarCells) return bar(cells) + QLatin1Char(' ') + tail;
    }
    // When no bar fits, the fullest tail that fits alone is used; the bare counts are the
    // fallback, and Fit cuts them if needed.
    for (const QString& tail : tails)
        if (DisplayColumns(tail) <= room) return tail;
    return counts;
}
} // namespace

int DisplayColumns(QStringView text) {
    int columns = 0;
    for (const char32_t c : text.toUcs4()) columns += Columns(c);
    return columns;
}

QString CutToColumns(QStringView text, int columns) {
    if (DisplayColumns(text) <= columns) return text.toString();
    // Zero or fewer columns give an empty text, without even the ellipsis.
    if (columns <= 0) return {};
    QString out;
    int used = 0;
    const int room = columns - 1; // the ellipsis takes one
    for (const char32_t c : text.toUcs4()) {
        const int w = Columns(c);
        // A wide character that would overflow ends the cut, leaving the text a column short
        // rather than splitting the character.
        if (used + w > room) break;
        used += w;
        out += QString::fromUcs4(&c, 1);
    }
    return out + kEllipsis;
}

QString CutMiddleToColumns(QStringView text, int columns) {
    if (DisplayColumns(text) <= columns) return text.toString();
    // With one column only the ellipsis fits, so the plain cut from the end is used.
    if (columns <= 1) return CutToColumns(text, columns);
    const QList<uint> chars = text.toUcs4();
    const int room = columns - 1; // the ellipsis takes one
    // The end gets the larger half: it names the socket or the adapter.
    const int headRoom = room / 2;
    int tailUsed = 0;
    qsizetype tailStart = chars.size();
    while (tailStart > 0 && tailUsed + Columns(chars[tailStart - 1]) <= room - headRoom) {
        --tailStart;
        tailUsed += Columns(chars[tailStart]);
    }
    QString head;
    int headUsed = 0;
    for (qsizetype i = 0; i < tailStart; ++i) {
        const int w = Columns(chars[i]);
        // The head may use columns the tail left unused, for example when a wide character stopped
        // the tail early.
        if (headUsed + w > room - tailUsed) break;
        headUsed += w;
        const char32_t c = chars[i];
        head += QString::fromUcs4(&c, 1);
    }
    QString tail;
    for (qsizetype i = tailStart; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        tail += QString::fromUcs4(&c, 1);
    }
    return head + kEllipsis + tail;
}

QString ShowableName(QStringView name) {
    QString out;
    // Each C0 control, DEL and C1 control becomes "?", checked one UTF-16 unit at a time.
    for (const QChar c : name) out += (c.unicode() < 0x20 || c.unicode() == 0x7F || (c.unicode() >= 0x80 && c.unicode() < 0xA0)) ? QLatin1Char('?') : c;
    return out;
}

QString ProgressRowLine(const QString& port, int nameColumns, const PortProgress& row, int width) {
    const QString name = ShowableName(port);
    nameColumns = std::max(nameColumns, 1);
    // A long name (a by-id link) is cut rather than take the bar's room.
    if (width > 0) nameColumns = std::min(nameColumns, std::max(kMinNameColumns, width / 2));
    switch (row.stage) {
    case FlashStage::Loading:
        return Fit(name, nameColumns, LoadingRest(row, width, nameColumns), width);
    case FlashStage::Done:
        // A finished row shows confirmed/blocks and the time on success. Otherwise it shows the
        // failed mark and the failure's short text.
        if (row.result == FlashResult::Ok)
            return Fit(name, nameColumns,
                       QStringLiteral("ok %1/%2 %3").arg(row.confirmed).arg(row.blocks).arg(Clock(row.seconds)),
                       width);
        return Fit(name, nameColumns,
                   kFailedMark + QStringLiteral(": ") +
                       FailureShortText(row.result, row.confirmed, row.blocks, row.refusal, row.version,
                                        row.expected),
                   width);
    default:
        // Every other stage shows its text and the elapsed time.
        return Fit(name, nameColumns, StageText(row.stage) + QLatin1Char(' ') + Clock(row.seconds), width);
    }
}

/*
 * Turns each link event into the log line the front ends print. A status event looks up its line
 * in its kind's shared table, a version gets a prefix, and a card line is built from the running
 * number and the card's ids.
 */
#include "report_lines.h"

#include "report_texts.h"

namespace {
// Each byte maps to one character, so no byte sequence fails to convert.
QString Latin1(const std::string& s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }

// A status's line from its table: empty where it has none.
template <std::size_t N>
QString LineOf(const std::array<const char*, N>& lines, std::size_t status) {
    // A status past the table's end, or without an entry, gives an empty string instead of an
    // out-of-range read.
    const char* line = status < N ? lines[status] : nullptr;
    return line ? QString::fromUtf8(line) : QString();
}
} // namespace

QString EventLine(const LinkEvent& event, int cardNumber) {
    if (const auto* e = std::get_if<ControlSend>(&event)) return SendLine(e->SendStatus);
    if (const auto* e = std::get_if<ControlProxod>(&event)) return OpenLine(e->OpenStatus);
    if (const auto* e = std::get_if<CardData>(&event)) return CardLine(cardNumber, e->Card);
    if (const auto* e = std::get_if<ControlReader>(&event)) return ReaderLine(e->ReaderStatus);
    if (const auto* e = std::get_if<ControlTurniket>(&event)) return TurniketLine(e->TurniketStatus);
    if (const auto* e = std::get_if<ControlVersion>(&event)) return VersionLine(e->Ver);
    // A seventh LinkEvent kind stops the build here until it gets its own branch.
    static_assert(std::variant_size_v<LinkEvent> == 6, "a link event without its line");
    return {};
}

QString SendLine(TSendStatus status) { return LineOf(kSendStatusLines, status); }

QString OpenLine(TOpenStatus status) { return LineOf(kOpenStatusLines, status); }

QString ReaderLine(TReaderStatus status) { return LineOf(kReaderStatusLines, status); }

QString TurniketLine(TTurniketStatus status) { return LineOf(kTurniketStatusLines, status); }

QString VersionLine(const std::string& version) {
    // The three characters as the controller sent them.
    return QString::fromUtf8(kVersionPrefix) + Latin1(version);
}

QString CardLine(int cardNumber, const TCardDataArgs& args) {
    // A damaged read keeps its number but shows no id, e.g. "7 " followed by the damaged-card
    // text.
    if (args.ReadDataStatus == rdsRxDataError)
        return QString::number(cardNumber) + QLatin1Char(' ') + QString::fromUtf8(kDamagedCard);
    return QString::number(cardNumber) + QString::fromUtf8(kCardLinePiece) +
           QString::number(args.IntCardId) + QStringLiteral(" (") + Latin1(args.CardId) +
           QLatin1Char(')');
}

bool IsModeStatus(TSendStatus status) {
    // Two ranges of enum ordinals; a status between or outside them is not a mode.
    return (status >= ssMod4 && status <= ssMod0) || (status >= ssModA && status <= ssModD);
}

#include "report_lines.h"

#include "report_texts.h"

namespace {
QString Latin1(const std::string& s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }
} // namespace

QString EventLine(const LinkEvent& event, int cardNumber) {
    if (const auto* e = std::get_if<ControlSend>(&event)) return SendLine(e->SendStatus);
    if (const auto* e = std::get_if<ControlProxod>(&event)) return OpenLine(e->OpenStatus);
    if (const auto* e = std::get_if<CardData>(&event)) return CardLine(cardNumber, e->Card);
    if (const auto* e = std::get_if<ControlReader>(&event)) return ReaderLine(e->ReaderStatus);
    if (const auto* e = std::get_if<ControlTurniket>(&event)) return TurniketLine(e->TurniketStatus);
    if (const auto* e = std::get_if<ControlVersion>(&event)) return VersionLine(e->Ver);
    static_assert(std::variant_size_v<LinkEvent> == 6, "a link event without its line");
    return {};
}

// Each looks its status up in the table of lines: empty where it has none.
QString SendLine(TSendStatus status) {
    const char* line = std::size_t(status) < kSendStatusLines.size() ? kSendStatusLines[status] : nullptr;
    return line ? QString::fromUtf8(line) : QString();
}

QString OpenLine(TOpenStatus status) {
    const char* line = std::size_t(status) < kOpenStatusLines.size() ? kOpenStatusLines[status] : nullptr;
    return line ? QString::fromUtf8(line) : QString();
}

QString ReaderLine(TReaderStatus status) {
    const char* line = std::size_t(status) < kReaderStatusLines.size() ? kReaderStatusLines[status] : nullptr;
    return line ? QString::fromUtf8(line) : QString();
}

QString TurniketLine(TTurniketStatus status) {
    const char* line = std::size_t(status) < kTurniketStatusLines.size() ? kTurniketStatusLines[status] : nullptr;
    return line ? QString::fromUtf8(line) : QString();
}

QString VersionLine(const std::string& version) {
    // The three characters as the controller sent them.
    return QString::fromUtf8(kVersionPrefix) + Latin1(version);
}

QString CardLine(int cardNumber, const TCardDataArgs& args) {
    if (args.ReadDataStatus == rdsRxDataError)
        return QString::number(cardNumber) + QLatin1Char(' ') + QString::fromUtf8(kDamagedCard);
    return QString::number(cardNumber) + QString::fromUtf8(kCardLinePiece) +
           QString::number(args.IntCardId) + QStringLiteral(" (") + Latin1(args.CardId) +
           QLatin1Char(')');
}

bool IsModeStatus(TSendStatus status) {
    return (status >= ssMod4 && status <= ssMod0) || (status >= ssModA && status <= ssModD);
}

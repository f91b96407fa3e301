#include "report_lines.h"

#include "report_texts.h"

namespace {
QString Text(const char* line) { return line ? QString::fromUtf8(line) : QString(); }
QString Latin1(const std::string& s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }

template <class... Kinds>
struct Overloaded : Kinds... {
    using Kinds::operator()...;
};
template <class... Kinds>
Overloaded(Kinds...) -> Overloaded<Kinds...>;
} // namespace

QString EventLine(const LinkEvent& event, int cardNumber) {
    return std::visit(Overloaded{
                          [](const ControlProxod& e) { return OpenLine(e.OpenStatus); },
                          [](const ControlReader& e) { return ReaderLine(e.ReaderStatus); },
                          [](const ControlSend& e) { return SendLine(e.SendStatus); },
                          [](const ControlTurniket& e) { return TurniketLine(e.TurniketStatus); },
                          [](const ControlVersion& e) { return VersionLine(e.Ver); },
                          [cardNumber](const CardData& e) { return CardLine(cardNumber, e.Card); },
                      },
                      event);
}

QString SendLine(TSendStatus status) { return Text(SendStatusLine(status)); }
QString OpenLine(TOpenStatus status) { return Text(OpenStatusLine(status)); }
QString ReaderLine(TReaderStatus status) { return Text(ReaderStatusLine(status)); }
QString TurniketLine(TTurniketStatus status) { return Text(TurniketStatusLine(status)); }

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

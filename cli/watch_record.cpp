/*
 * Builds the JSON objects watch prints, straight from the typed link events rather than from text.
 * LinkEventFields visits the event's alternative to set "event" and its fields, then adds the
 * console line as "text". WatchRecord puts time, port and device in front of such fields, and
 * RefusedWatchRecord uses it for the single object of a refused command line.
 */
#include "watch_record.h"

#include "comport_texts.h"
#include "console_out.h"
#include "report_lines.h"
#include "result_codes.h"

namespace {
// Joins several lambdas into one visitor whose call operator overloads on the event type; the
// deduction guide below lets Overloaded{...} take the lambdas' types.
template <class... Kinds>
struct Overloaded : Kinds... {
    using Kinds::operator()...;
};
template <class... Kinds>
Overloaded(Kinds...) -> Overloaded<Kinds...>;

// The explicit size keeps bytes after an embedded NUL instead of stopping at it.
QString Latin1(const std::string& s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }
QString Code(const char* code) { return QString::fromLatin1(code); }

QJsonObject CardFields(const TCardDataArgs& card, int cardNumber) {
    return {{QStringLiteral("card_number"), cardNumber},
            {QStringLiteral("read"), Code(ReadDataStatusCode(card.ReadDataStatus))},
            {QStringLiteral("card_id"), card.IntCardId},
            {QStringLiteral("card_hex"), JsonText(Latin1(card.CardId))},
            {QStringLiteral("session_id"), card.SessionID},
            {QStringLiteral("card_status"), card.Status_Card},
            {QStringLiteral("mark_count"), card.MarkCnt},
            {QStringLiteral("data_error"), card.fDataError}};
}
} // namespace

QJsonObject LinkEventFields(const LinkEvent& event, int cardNumber) {
    // std::visit needs a lambda for every LinkEvent alternative, so a new alternative without one
    // fails to compile.
    QJsonObject o = std::visit(
        Overloaded{
            [](const ControlProxod& e) {
                return QJsonObject{{QStringLiteral("event"), QStringLiteral("passage")},
                                   {QStringLiteral("status"), Code(OpenStatusCode(e.OpenStatus))}};
            },
            [](const ControlReader& e) {
                return QJsonObject{{QStringLiteral("event"), QStringLiteral("reader")},
                                   {QStringLiteral("status"), Code(ReaderStatusCode(e.ReaderStatus))}};
            },
            [](const ControlSend& e) {
                return QJsonObject{{QStringLiteral("event"), QStringLiteral("report")},
                                   {QStringLiteral("status"), Code(SendStatusCode(e.SendStatus))},
                                   {QStringLiteral("mode"), JsonText(ModeName(e.SendStatus))}};
            },
            [](const ControlTurniket& e) {
                // "present" is true only for tsOk; every other presence status gives false.
                return QJsonObject{{QStringLiteral("event"), QStringLiteral("presence")},
                                   {QStringLiteral("present"), e.TurniketStatus == tsOk}};
            },
            [](const ControlVersion& e) {
                return QJsonObject{{QStringLiteral("event"), QStringLiteral("version")},
                                   {QStringLiteral("version"), Latin1(e.Ver)}};
            },
            [cardNumber](const CardData& e) {
                // The running card number comes from the caller, who counts cards per port;
                // "event" is added after the card's fields.
                QJsonObject fields = CardFields(e.Card, cardNumber);
                fields.insert(QStringLiteral("event"), QStringLiteral("card"));
                return fields;
            },
        },
        event);
    // Added for every kind of event; none of the lambdas sets "text", so nothing is overwritten.
    o.insert(QStringLiteral("text"), JsonText(EventLine(event, cardNumber)));
    return o;
}

QString PortChangeLine(PortChange change, const QString& device) {
    return change == PortChange::Lost ? PortLostLine(device) : PortBackLine(device);
}

QJsonObject PortChangeFields(PortChange change, const QString& device) {
    return {{QStringLiteral("event"), change == PortChange::Lost ? QStringLiteral("port_lost")
                                                                 : QStringLiteral("port_back")},
            {QStringLiteral("text"), PortChangeLine(change, device)}};
}

QJsonObject WatchRecord(const QString& time, const QString& givenPort, const QString& device,
                        const QJsonObject& fields) {
    QJsonObject o{{QStringLiteral("time"), time},
                  {QStringLiteral("port"), JsonText(givenPort)},
                  {QStringLiteral("device"), JsonText(device)}};
    // QJsonObject::insert replaces an existing key, so a field named "time", "port" or "device"
    // would override the values set above.
    for (auto it = fields.begin(); it != fields.end(); ++it) o.insert(it.key(), it.value());
    return o;
}

QJsonObject RefusedWatchRecord(const QString& time, const QString& givenPort, int exitCode, const QString& result,
                               const QString& reason) {
    // The device is empty because a refused command line never opened a port.
    return WatchRecord(time, givenPort, QString(),
                       {{QStringLiteral("event"), QStringLiteral("refused")},
                        {QStringLiteral("result"), result},
                        {QStringLiteral("exit_code"), exitCode},
                        {QStringLiteral("reason"), JsonText(reason)}});
}

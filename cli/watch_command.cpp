#include "watch_command.h"

#include "cli_os.h"
#include "comport_texts.h"
#include "console_out.h"
#include "port_argument.h"
#include "port_catalog.h"
#include "link_session.h"
#include "report_lines.h"
#include "result_codes.h"
#include "evidence_files.h"
#include "watch_record.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QHash>

#include <functional>
#include <memory>
#include <vector>

namespace {

// One port under watch: the name as given, its session, and its own count of
// cards (each port's log numbers its own).
struct WatchedPort {
    QString given;
    LinkSession session;
    int cards = 0;
};

// Prints what happened on a port, as a line or, only with --json, as a JSON
// object.
class WatchPrinter {
public:
    WatchPrinter(bool json, bool tagged) : json_(json), tagged_(tagged) {}

    // One event of a port's session, as it comes: its line after the time
    // (and the port, when several are watched), or its JSON object.
    void Print(WatchedPort& port, const SessionEvent& event) const {
        QString line;
        QJsonObject fields;
        if (const auto* report = std::get_if<LinkEvent>(&event)) {
            if (std::holds_alternative<CardData>(*report)) ++port.cards;
            if (json_)
                fields = LinkEventFields(*report, port.cards);
            else
                line = EventLine(*report, port.cards);
        } else {
            std::optional<PortChange> change;
            if (std::holds_alternative<LineLost>(event)) change = PortChange::Lost;
            if (std::holds_alternative<LineBack>(event)) change = PortChange::Back;
            if (!change) return; // an opening or a stalled grant is not news here
            const QString device = port.session.Port();
            if (json_)
                fields = PortChangeFields(*change, device);
            else
                line = PortChangeLine(*change, device);
        }
        if (json_) return PrintJsonLine(port, fields);
        if (line.isEmpty()) return; // the console logs nothing for it
        const QString tag = tagged_ ? QStringLiteral("[%1] ").arg(port.given) : QString();
        PrintOut(IsoTimeWithOffset(QDateTime::currentDateTime()) + QLatin1Char(' ') + tag + line);
    }

    void PrintJsonLine(const WatchedPort& port, const QJsonObject& fields) const {
        PrintJson(WatchRecord(IsoTimeWithOffset(QDateTime::currentDateTime()), port.given, resolved(port.session.Port()), fields));
    }

private:
    // Where the port leads now; a port that is gone keeps the device it last
    // led to (a replugged adapter's link may lead to another one).
    QString resolved(const QString& device) const {
        const QString now = ResolvedDevice(device);
        if (QFileInfo::exists(now)) devices_.insert(device, now);
        return devices_.value(device, now);
    }

    mutable QHash<QString, QString> devices_;
    bool json_;
    bool tagged_;
};

// A USB serial number names an adapter, not a device: plugged in again it
// may come back as another ttyUSB, so it is looked up again each time.
// Other names lead to the port by themselves (a by-path link follows the
// jig's socket).
ReopenPolicy ReopenFor(const QString& given) {
    ReopenPolicy policy;
    if (!given.startsWith(QLatin1String(kSerialNumberPrefix))) return policy;
    policy.locate = [given]() -> std::optional<QString> {
        const PortArgument port = ResolvePortArgument(given, ListPorts());
        if (port.code != ExitCode::Ok) return std::nullopt;
        return port.device;
    };
    return policy;
}

} // namespace

ExitCode RunWatch(const CliRequest& request, cli_os::InterruptWatcher& interrupt) {
    const WatchPrinter printer(request.json, request.ports.size() > 1);
    std::vector<std::unique_ptr<WatchedPort>> ports;
    for (qsizetype i = 0; i < request.ports.size(); ++i) {
        auto port = std::make_unique<WatchedPort>();
        port->given = request.givenPorts.value(i);
        port->session.SetReopen(ReopenFor(port->given));
        ports.push_back(std::move(port));
    }

    // Every port opens before anything is watched: one that does not is a
    // unit missing from the jig or a wrong name, not a loss to wait out.
    for (qsizetype i = 0; i < request.ports.size(); ++i) {
        WatchedPort& port = *ports[size_t(i)];
        const auto failure = port.session.Open(request.ports.at(i));
        if (!failure) continue;
        PrintErr(CannotOpenPortText());
        PrintErr(failure->explanation);
        if (request.json)
            printer.PrintJsonLine(port, {{QStringLiteral("event"), QStringLiteral("open_failed")},
                                         {QStringLiteral("result"), QString::fromLatin1(PortOpenResultCode(failure->reason))},
                                         {QStringLiteral("exit_code"), int(ExitCode::PortOpen)},
                                         {QStringLiteral("reason"), failure->explanation}});
        return ExitCode::PortOpen;
    }

    for (const auto& owned : ports) {
        WatchedPort* port = owned.get();
        // The grant goes out after the line, as the console sends it; marks
        // are never erased here.
        port->session.AnswerCards(request.answerCards);
        QObject::connect(&port->session, &LinkSession::sessionEvent, &port->session,
                         std::bind_front(&WatchPrinter::Print, &printer, std::ref(*port)));
    }

    QEventLoop loop;
    QObject::connect(&interrupt, &cli_os::InterruptWatcher::interrupted, &loop, &QEventLoop::quit);
    loop.exec();
    return ExitCode::Interrupted;
}

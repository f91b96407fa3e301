#include "watch_command.h"

#include "card_answer.h"
#include "cli_os.h"
#include "comport_texts.h"
#include "console_out.h"
#include "json_out.h"
#include "port_argument.h"
#include "port_catalog.h"
#include "port_watch.h"
#include "report_lines.h"
#include "resolved_device.h"
#include "result_codes.h"
#include "time_stamp.h"
#include "watch_record.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QHash>

#include <memory>
#include <vector>

namespace {

// Prints what happened on a port, as a line or as a JSON object.
class WatchPrinter {
public:
    WatchPrinter(bool json, bool tagged) : json_(json), tagged_(tagged) {}

    void Print(const PortWatch& port, const QJsonObject& fields, const QString& line) const {
        const QString time = NowWithOffset();
        if (json_) {
            PrintJson(WatchRecord(time, port.Given(), resolved(port.Device()), fields));
            return;
        }
        if (line.isEmpty()) return; // the console logs nothing for it
        const QString tag = tagged_ ? QStringLiteral("[%1] ").arg(port.Given()) : QString();
        PrintOut(time + QLatin1Char(' ') + tag + line);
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
PortWatch::Locate LocatorFor(const QString& given) {
    if (!given.startsWith(QLatin1String(kSerialNumberPrefix))) return {};
    return [given]() -> std::optional<QString> {
        const PortArgument port = ResolvePortArgument(given, ListPorts());
        if (port.code != ExitCode::Ok) return std::nullopt;
        return port.device;
    };
}

} // namespace

ExitCode RunWatch(const CliRequest& request, cli_os::InterruptWatcher& interrupt) {
    const WatchPrinter printer(request.json, request.ports.size() > 1);
    std::vector<std::unique_ptr<PortWatch>> ports;
    for (qsizetype i = 0; i < request.ports.size(); ++i)
        ports.push_back(std::make_unique<PortWatch>(request.givenPorts.value(i), request.ports.at(i),
                                                    LocatorFor(request.givenPorts.value(i))));

    // Every port opens before anything is watched: one that does not is a
    // unit missing from the jig or a wrong name, not a loss to wait out.
    for (const auto& port : ports) {
        EComPort::Reason why = EComPort::Reason::Other;
        const auto failure = port->Open(&why);
        if (!failure) continue;
        PrintErr(CannotOpenPortText());
        PrintErr(*failure);
        if (request.json)
            printer.Print(*port,
                          {{QStringLiteral("event"), QStringLiteral("open_failed")},
                           {QStringLiteral("result"), QString::fromLatin1(PortOpenResultCode(why))},
                           {QStringLiteral("exit_code"), int(ExitCode::PortOpen)},
                           {QStringLiteral("reason"), *failure}},
                          {});
        return ExitCode::PortOpen;
    }

    for (const auto& owned : ports) {
        PortWatch* port = owned.get();
        auto cardCount = std::make_shared<int>(0); // each port's log numbers its own cards
        port->OnEvent = [port, cardCount, &printer, answerCards = request.answerCards](const LinkEvent& event) {
            const CardData* card = std::get_if<CardData>(&event);
            if (card) ++*cardCount;
            printer.Print(*port, LinkEventFields(event, *cardCount), EventLine(event, *cardCount));
            // The grant goes out after the line, as the console sends it;
            // marks are never erased here.
            if (card && answerCards) AnswerCard(port->Link(), card->Card, false);
        };
        port->OnChange = [port, &printer](PortChange change) {
            printer.Print(*port, PortChangeFields(change, port->Device()), PortChangeLine(change, port->Device()));
        };
    }

    QEventLoop loop;
    QObject::connect(&interrupt, &cli_os::InterruptWatcher::interrupted, &loop, &QEventLoop::quit);
    loop.exec();
    return ExitCode::Interrupted;
}

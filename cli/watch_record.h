// What watch prints for each thing that happens on a watched port: the
// JSON object of an event of the link, and of a port that went away or came
// back. Built from the typed values, never from the printed lines.
#pragma once

#include "link_event.h"

#include <QJsonObject>
#include <QString>

// {"event": the kind ("passage", "reader", "report", "presence", "version",
// "card"), its fields (a status as a stable code, a mode, a version, a
// card's data), "text": the console's line or null where it shows none}.
// cardNumber is the port's running count of cards, as the line shows it.
QJsonObject LinkEventFields(const LinkEvent& event, int cardNumber);

enum class PortChange { Lost, Back };
// {"event": "port_lost" or "port_back", "text": the line that says so}.
QJsonObject PortChangeFields(PortChange change, const QString& device);
// The line that says a port went away or is open again.
QString PortChangeLine(PortChange change, const QString& device);

// One line of watch --json: {"time", "port" (as given), "device" (what is
// opened)} and then `fields`.
QJsonObject WatchRecord(const QString& time, const QString& givenPort, const QString& device,
                        const QJsonObject& fields);

// The one object of a watch whose command line was refused (a wrong option, a
// port that names nothing): {"event": "refused", "result" ("usage",
// "port_missing", ...), "exit_code", "reason"}, device null.
QJsonObject RefusedWatchRecord(const QString& time, const QString& givenPort, int exitCode, const QString& result,
                               const QString& reason);

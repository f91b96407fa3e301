// What a LinkSession tells its owner, as values: the controller's reports,
// what happened to the line, and the outcome of a question. No words: each
// front end turns them into its own lines.
#pragma once

#include "comport_error.h"
#include "link_event.h"

#include <QString>

#include <optional>
#include <variant>

// The port opened (by Open, or by the reopen policy after a loss).
struct LineOpened {
    QString port;
};
// The device went away while open; the port is already closed.
struct LineLost {
    QString port;
};
// The reopen policy found the port again after a loss (after its LineOpened).
struct LineBack {
    QString port;
};
// The open line did not take a command's bytes.
struct WriteStalled {
    QString port;
};

// One stream for everything: a report of the controller (LinkEvent) or a
// change of the line.
using SessionEvent = std::variant<LinkEvent, LineOpened, LineLost, LineBack, WriteStalled>;

// Why Open failed: the kind, for a stable code, and what the operator reads
// under "cannot open the port" (the plain explanation with its technical text).
struct LinkOpenFailure {
    EComPort::Reason reason = EComPort::Reason::Other;
    QString explanation;
};

// The end of an opening (LinkSession::OpenAsync): opened when failure is
// empty.
struct LinkOpenOutcome {
    QString port;
    std::optional<LinkOpenFailure> failure;
};

// What can be asked, and what answers it: Presence ("TUR") by "NIKET",
// Version ("AVR") by a version report, Mode ("ARM") by a mode report,
// KeyWrite (the key block) by the controller's "OKOK1OKOK2".
enum class LinkQuestion { Presence, Version, Mode, KeyWrite };

enum class AnswerKind {
    Answered,    // the report that answers the question came
    Silent,      // the time ran out without it
    LineLost,    // the line went away, or was not open to ask on
    LineStalled, // the line did not take the question's bytes
};

struct LinkAnswer {
    LinkQuestion question = LinkQuestion::Presence;
    AnswerKind kind = AnswerKind::Silent;
    // The answering report; meaningful when kind is Answered.
    LinkEvent report;
};

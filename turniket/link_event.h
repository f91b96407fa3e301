// What the link tells its owner: one value for each report the parser
// recognises, and one for a presence poll that went unanswered, each kind
// named as the link's event that carries it (ControlProxod, ControlSend, ...,
// CardData), with the arguments under their own names. The values carry
// statuses and data, never words: each front end turns them into its own lines
// (report_lines.h for the log's).
#pragma once

#include "turniket_types.h"

#include <functional>
#include <string>
#include <variant>

class QObject; // only named: the link passes itself as its events' Sender

// A passage report, and the controller's "OKOK1OKOK2" after a key write
// (osKeyMFOk). Held in the link's OpenStatus too.
struct ControlProxod {
    TOpenStatus OpenStatus = osUnknown;
};

// A reader failure report. Held in the link's ReaderStatus too.
struct ControlReader {
    TReaderStatus ReaderStatus = rsUnknown;
};

// A command answer, sensor, gate or mode report. Held in SendStatus too.
struct ControlSend {
    TSendStatus SendStatus = ssUnknown;
};

// The presence poll: tsOk on "NIKET" (asked for or not), tsNot when the link's
// poll timer runs out.
struct ControlTurniket {
    TTurniketStatus TurniketStatus = tsOk;
};

// A version report: the three characters after the "V", as received.
struct ControlVersion {
    std::string Ver;
};

// A card's data, complete with its card report. ReadDataStatus is the link's
// property as just stored.
struct CardData {
    TCardDataArgs Card;
};

using LinkEvent =
    std::variant<ControlProxod, ControlReader, ControlSend, ControlTurniket, ControlVersion, CardData>;

// The link's handler of its events (TTurniket::OnEvent): Sender first.
using LinkEventHandler = std::function<void(QObject* Sender, const LinkEvent& Event)>;

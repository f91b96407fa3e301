// The controller's report stream: characters go in one at a time, recognised
// reports come out as status values and events. No I/O and no timers here; the
// link (TTurniket) feeds it from the port and owns IdleTimer and PollTimer.
#pragma once

#include "card_dialogue.h"
#include "turniket_types.h"

#include <functional>
#include <optional>

// Event handlers. An empty handler means "not assigned": the status is still
// stored, no event is raised.
struct TurniketEvents {
    std::function<void(TOpenStatus)> ControlProxod;
    std::function<void(TReaderStatus)> ControlReader;
    std::function<void(TSendStatus)> ControlSend;
    std::function<void(const TCardDataArgs&)> CardData;
    std::function<void(const std::string& ver)> ControlVersion;
    std::function<void(TTurniketStatus)> ControlTurniket;
};

class ReportParser {
public:
    static constexpr std::size_t kMaxRxBuffer = 90;

    TInversStatus Invers = isNotInvers;
    TurniketEvents Events;
    // Called when "NIKET" arrives, before ControlTurniket: the link stops its
    // poll answer timer here.
    std::function<void()> OnPollAnswered;

    // One character step. nullopt is a failed read: nothing is appended, the
    // tests still run. An exception from an event handler leaves the step at
    // once (the buffer is as the handler left it).
    void Step(std::optional<char> ch);

    void ClearRxBuffer() { rxBuffer_.clear(); }
    const ByteString& RxBuffer() const { return rxBuffer_; }

    TOpenStatus OpenStatus() const { return openStatus_; }
    TSendStatus SendStatus() const { return sendStatus_; }
    TReaderStatus ReaderStatus() const { return readerStatus_; }
    TReadDataStatus ReadDataStatus() const { return cards_.ReadDataStatus(); }

    const CardDialogue& Cards() const { return cards_; }

private:
    ByteString rxBuffer_;
    TOpenStatus openStatus_ = osUnknown;
    TSendStatus sendStatus_ = ssUnknown;
    TReaderStatus readerStatus_ = rsUnknown;
    CardDialogue cards_;
};

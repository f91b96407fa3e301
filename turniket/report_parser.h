// The controller's report stream: characters go in one at a time, recognised
// reports come out as status values and one LinkEvent each. No I/O and no
// timers here; the link (TTurniket) feeds it from the port and owns IdleTimer
// and PollTimer.
#pragma once

#include "card_dialogue.h"
#include "link_event.h"
#include "turniket_types.h"

#include <functional>
#include <optional>

class ReportParser {
public:
    static constexpr std::size_t kMaxRxBuffer = 90;

    ReportParser();

    TInversStatus Invers = isNotInvers;
    // Takes every recognised report, after its status is stored. Empty means
    // "not assigned": the status is still stored, no event is raised.
    std::function<void(const LinkEvent&)> OnEvent;
    // Called when "NIKET" arrives, before its ControlTurniket: the link stops
    // its poll answer timer here.
    std::function<void()> OnPollAnswered;

    // One character step. nullopt is a failed read: nothing is appended, the
    // tests still run. At most one report is recognised per step; a recognised
    // report is removed from the buffer, and a buffer that grows past 90
    // characters without forming one is dropped.
    // Handlers run nested inside the step and may call ClearRxBuffer(). An
    // exception from a handler leaves the step unchanged, with the report that
    // raised it already removed, so the following characters parse normally.
    void Step(std::optional<char> ch);

    void ClearRxBuffer() { rxBuffer_.clear(); }
    const ByteString& RxBuffer() const { return rxBuffer_; }

    TOpenStatus OpenStatus() const { return openStatus_; }
    TSendStatus SendStatus() const { return sendStatus_; }
    TReaderStatus ReaderStatus() const { return readerStatus_; }
    TReadDataStatus ReadDataStatus() const { return cards_.ReadDataStatus(); }

    const CardDialogue& Cards() const { return cards_; }

private:
    void runTests();
    void testFixedReport();
    // Raises an event (if assigned) and then empties the buffer, also when the
    // handler throws.
    void raiseThenClear(const LinkEvent& event);

    ByteString rxBuffer_;
    TOpenStatus openStatus_ = osUnknown;
    TSendStatus sendStatus_ = ssUnknown;
    TReaderStatus readerStatus_ = rsUnknown;
    CardDialogue cards_;
    // Reused for every card report, so that its buffers keep their capacity.
    LinkEvent cardEvent_{CardData{}};
};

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
#include <string>
#include <vector>

// The controller's own texts: "OKOK1OKOK2", "NIKET" and the fixed 4-character
// reports.
std::vector<std::string> ReportTexts();

class ReportParser {
public:
    static constexpr std::size_t kMaxRxBuffer = 90;

    ReportParser();

    TInversStatus Invers = isNotInvers;
    // Takes every recognised report, after its status is stored. Empty means
    // "not assigned": the status is still stored, no event is raised.
    std::function<void(const LinkEvent&)> OnEvent;
    // For the link: its handler and the Sender it is called with, in place
    // of OnEvent. The handler is read at each event, so that assigning or
    // clearing it later takes effect.
    void RaiseTo(QObject* sender, const LinkEventHandler* handler) {
        sender_ = sender;
        linkHandler_ = handler;
    }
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

    // A line or an adapter that echoes sends back what the link wrote, ahead
    // of the controller's answer, and not always intact: a byte lost, changed
    // or doubled, a noise byte among it. The link calls this for each command
    // it writes: `sent`, followed by `hidden` bytes it does not keep (the
    // key's), which stand for any byte. Until the echo is dropped or the
    // buffer is emptied after bytes came, a buffer that is no report as it
    // stands is tried without a run of bytes that looks like the echo, where
    // the echo would begin; when that leaves a report, the run is dropped and
    // the report taken. A buffer that is a report as it stands is taken as
    // before, so a line that does not echo parses exactly as without this.
    void ExpectEcho(std::string_view sent, std::size_t hidden = 0);
    bool WatchingForEcho() const { return echo_.active; }

    // Whether the tests of a step would recognise a report in `buffer`;
    // changes nothing.
    bool WouldMatch(std::string_view buffer) const;

    void ClearRxBuffer();
    const ByteString& RxBuffer() const { return rxBuffer_; }

    TOpenStatus OpenStatus() const { return openStatus_; }
    TSendStatus SendStatus() const { return sendStatus_; }
    TReaderStatus ReaderStatus() const { return readerStatus_; }
    TReadDataStatus ReadDataStatus() const { return cards_.ReadDataStatus(); }

    const CardDialogue& Cards() const { return cards_; }

private:
    // A fixed 4-character report: its status stored, its event in report_.
    bool takeFixedReport(std::string_view buf);
    // Drops the echo from the buffer when what follows it is a report.
    void dropEchoBeforeReport();

    // What the last write may bring back.
    struct EchoWatch {
        static constexpr std::size_t kMaxLength = 32;
        bool active = false;
        std::string sent; // never the hidden bytes
        std::size_t hidden = 0;
        std::size_t budget = 0; // bytes lost, changed or added that still make an echo
        std::size_t from = 0;   // where in the buffer the echo begins
        std::size_t seen = 0;   // bytes received since the write
    };
    EchoWatch echo_;
    QObject* sender_ = nullptr;
    const LinkEventHandler* linkHandler_ = nullptr;
    std::string scratch_; // a candidate buffer, reused

    ByteString rxBuffer_;
    TOpenStatus openStatus_ = osUnknown;
    TSendStatus sendStatus_ = ssUnknown;
    TReaderStatus readerStatus_ = rsUnknown;
    CardDialogue cards_;
    // Reused for every card report, so that its buffers keep their capacity.
    LinkEvent cardEvent_{CardData{}};
    LinkEvent report_; // every other report's event
};

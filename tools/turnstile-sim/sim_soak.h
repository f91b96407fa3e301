// A long run that keeps the console busy: random reports and card dialogues,
// back to back, as fast as the line takes them. It tallies what went out by
// kind and which grant every card received, so that the other side's log can
// be checked against it: every report with a log text and every card is one
// line there, and every card is granted exactly once in its own direction.
//
// One card is in flight at a time: the next card is presented only after the
// previous one has been granted (or given up on) and a guard time has passed.
// Which card a grant counts on is the controller's to say (SimController
// gives it to the oldest card out that still waits), so a grant that comes
// after the give-up time still counts on its own card.
#pragma once

#include "sim_controller.h"

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>

struct SoakTally {
    std::int64_t reportsWithLine = 0;    // reports the console shows as a log line
    std::int64_t reportsWithoutLine = 0; // reports it takes without a line (PUL1, AKOS, ...)
    std::int64_t cards = 0;              // card reports ("POS"), each one card read
    std::int64_t cardFrames = 0;         // D1, D2, D3, D4, O1..O4
    std::int64_t other = 0;              // anything else (SPM, noise, ...)
    std::int64_t answeredOnce = 0;       // cards granted exactly once, in their direction
    std::int64_t unanswered = 0;
    std::int64_t answeredMore = 0;       // cards granted twice or more
    std::int64_t wrongDirection = 0;     // cards granted once, but not in their direction
    std::int64_t erased = 0;             // cards answered with SAV instead of a grant
    std::int64_t grantsWithoutCard = 0;
    std::int64_t cardsAtReader1 = 0;     // cards presented at reader 1, and at reader 2
    std::int64_t cardsAtReader2 = 0;
    std::int64_t grantsA15 = 0;          // grants received for direction 1, and for 2
    std::int64_t grantsA25 = 0;
    std::uint64_t shortNumberSum = 0;    // of the cards sent, as the console logs them
    std::uint64_t numberSum = 0;
    std::map<std::string, std::int64_t> byKind; // report text ("V" for every version) -> count
};

class SimSoak {
public:
    explicit SimSoak(SimController& sim) : sim_(sim) {}

    // Starts generating at nowMs for durationMs; the same seed gives the same run.
    void Start(std::int64_t nowMs, std::int64_t durationMs, std::uint32_t seed);
    // Stops generating now; a card in flight is still waited for.
    void Stop(std::int64_t nowMs);

    bool Started() const { return started_; }
    // True while the line owner should ask for more when the line runs low.
    bool Generating(std::int64_t nowMs) const;
    // Queues the next message with the controller: a card when one may go,
    // otherwise a report.
    void Next(std::int64_t nowMs);
    // The run is over: no more generating and no card waiting for its grant.
    // The line owner prints the summary once its queue is empty too.
    bool Finished(std::int64_t nowMs);
    // The line owner has printed the summary: nothing more to wait for.
    void MarkSummaryDone() { summaryDone_ = true; }
    bool SummaryDone() const { return summaryDone_; }
    // When something changes by time alone (a guard or the run's end).
    std::optional<std::int64_t> NextDueMs(std::int64_t nowMs) const;

    // Every message the line owner has put on the line since Start.
    void CountSent(std::string_view message);

    SoakTally Tally() const;
    // One line: "soak: key=value ...", the same keys on every run.
    std::string Summary(std::int64_t nowMs) const;

    // Whether the console shows a log line for this report.
    static bool ReportHasLine(std::string_view report);

private:
    void Observe(std::int64_t nowMs);
    bool CardMayGo(std::int64_t nowMs) const;
    void PresentCard(std::int64_t nowMs);
    void SendReport(std::int64_t nowMs);

    SimController& sim_;
    bool started_ = false;
    std::int64_t startMs_ = 0;
    std::int64_t endMs_ = 0;
    std::mt19937 random_;
    std::size_t firstCard_ = 0; // index in sim_.Cards() of the run's first card
    std::size_t cardsSent_ = 0;
    std::size_t cardIndex_ = 0; // index in sim_.Cards() of the card in flight
    // The card in flight: presented at, and when its first grant was seen.
    std::optional<std::int64_t> cardSentMs_;
    std::optional<std::int64_t> cardGrantedMs_;
    std::int64_t grantsWithoutCardAtStart_ = 0;
    bool summaryDone_ = false;
    SoakTally sent_;
};

// What the soak compares: the simulator's summary of what it sent and of the
// grants each card received, against the lines the window's log pane shows.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>

// The simulator's "soak: key=value ..." line, read back.
struct SimSummary {
    bool valid = false;
    QMap<QString, std::int64_t> counts;  // reports_with_line, cards, answered_once, ...
    std::uint64_t shortSum = 0;          // of the cards' short numbers (the logged "Карта №")
    std::uint64_t numberSum = 0;         // of the cards' numbers (the logged hex)
    QMap<QString, std::int64_t> byKind;  // report text ("V" for versions) -> count sent

    std::int64_t count(const QString& key) const { return counts.value(key, -1); }
};

SimSummary ParseSimSummary(const QString& line);

// The window's log lines, sorted by the report that made them.
struct LogTally {
    std::int64_t lines = 0;
    QMap<QString, std::int64_t> byKind; // report kind as in SimSummary::byKind
    std::int64_t cardLines = 0;
    std::uint64_t shortSum = 0;
    std::uint64_t numberSum = 0;
    std::int64_t lastCardNumber = 0;   // the running number of the last card line
    QStringList outOfOrderCards;       // card lines whose running number did not follow on
    QStringList unknown;               // lines that no report or card explains (first few)
    std::int64_t unknownCount = 0;
    // The link's card events as the window got them, by the direction it
    // answers: entry (A25 on the wire under isInvers), exit (A15), neither.
    std::int64_t cardEventsIn = 0;
    std::int64_t cardEventsOut = 0;
    std::int64_t cardEventsOther = 0;

    // Takes one log line as it stands in the pane.
    void add(const QString& line);
};

// Every difference between what was sent and what was logged and answered;
// empty when the run is clean.
QStringList CompareSoak(const SimSummary& sent, const LogTally& logged);

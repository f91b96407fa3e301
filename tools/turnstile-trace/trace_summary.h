// The figures of one port in one run, gathered from its timeline items: how
// long, how many bytes each way, which reports, cards and grants, each loading
// and how it ended, the line's faults and the longest silence. Values only;
// trace_texts.h words them.
#pragma once

#include "trace_timeline.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

// A report kind: which LinkEvent alternative, and its status (0 for a
// version or a card).
struct ReportKind {
    int alternative = 0;
    int status = 0;
    auto operator<=>(const ReportKind&) const = default;
};
ReportKind KindOf(const LinkEvent& event);

struct LoadingFigures {
    enum class End {
        Finished,         // the program sent "SPE" after the last block
        BootLoaderSilent, // no answer to the start request
        Stopped,          // answered, then no more
        Refused,          // its last answer refused a block
        LineLost,
        LineStalled,      // a write failed or timed out
        Running,          // the port's records end inside it
    };
    double startMs = 0;
    double endMs = 0;
    int blocksConfirmed = 0;
    End end = End::Running;
    LoaderAnswer refusal = LoaderAnswer::HeadRefused; // with Refused
};

struct PortFigures {
    std::string port;
    int run = 0;
    double firstMs = 0;
    double lastMs = 0;
    std::size_t bytesSent = 0;
    std::size_t bytesReceived = 0;
    std::size_t messagesSent = 0;
    std::map<ReportKind, int> reports;
    std::map<LoaderAnswer, int> loaderAnswers;
    int cards = 0;
    int grants = 0;
    std::vector<LoadingFigures> loadings;
    // Line events that are faults, in order: open failed, lost, write faults.
    std::vector<TimelineItem> faults;
    int refusals = 0;              // the boot loader's refusals
    std::size_t unrecognisedBytes = 0;
    // Questions that had no answer within their time-out, by kind.
    std::map<SentKind, int> unanswered;
    double longestSilenceMs = 0;
    double longestSilenceAtMs = 0;
    // The last version the unit answered to AVR, as its bytes.
    std::optional<std::string> lastVersion;
};

class SummaryBuilder {
public:
    SummaryBuilder(std::string port, int run);
    void Take(const TimelineItem& item);
    // Ends the loading still running, if it is over by the port's end.
    PortFigures Finish();

private:
    void EndLoading(LoadingFigures::End end, double ms);

    PortFigures figures_;
    bool any_ = false;
    std::optional<LoadingFigures> loading_;
    bool loadingAnswered_ = false;
    std::optional<LoaderAnswer> lastRefusal_;
};

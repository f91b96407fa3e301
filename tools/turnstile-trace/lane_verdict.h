// What a port's part of a run came to, as the page's lane states it first:
// a loading's end, the version the unit answered against the one the run
// expected, the line's faults, the questions left without answer. Typed
// findings only, failures first; trace_texts words them.
#pragma once

#include "trace_summary.h"

#include <optional>
#include <string>
#include <vector>

struct LaneFinding {
    enum class Kind {
        Loaded,           // blocks: all the loading's blocks
        BlockRefused,     // blocks: confirmed before it; refusal: which answer
        BootLoaderNever,  // the boot loader never answered the start request
        BootLoaderSilent, // it answered, then fell silent after `blocks`
        LineLostLoading,  // the line was lost after `blocks`
        LineStalled,      // the line took no output after `blocks`
        LoadingCut,       // the port's records end inside the loading
        VersionWrong,     // version, expected
        Version,          // version (as expected, or none was asked)
        LineLost,
        OpenFailed,
        WriteFault,
        Unanswered,       // count
        NoFault,
    };
    Kind kind = Kind::NoFault;
    bool failure = false;
    int blocks = 0;
    LoaderAnswer refusal = LoaderAnswer::DataRefused;
    std::string version;  // as the unit answered it (bytes)
    std::string expected; // as the run asked for it
    int count = 0;
};

// The run's expected version, from its program record "expected version X";
// nothing for any other record ("expected version: not asked" included).
std::optional<std::string> ExpectedVersionOf(const std::string& programWords);

std::vector<LaneFinding> LaneVerdict(const PortFigures& figures, const std::optional<std::string>& expectedVersion);
bool LaneFailed(const std::vector<LaneFinding>& findings);

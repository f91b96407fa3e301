// A build without libtelnet (the Windows build when Debian's source of it
// could not be had) has no Telnet codec: its cases are reported as not run,
// on every run, rather than left out without a word.
#include "core_cases.h"

#include <cstdio>

void AddTelnetCases() {
    std::fprintf(stderr, "NOT RUN: the Telnet codec's cases (this build has no libtelnet)\n");
}

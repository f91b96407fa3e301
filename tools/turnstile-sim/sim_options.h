// The simulator's command line. Options that set a behaviour or a fault are
// turned into prompt commands run at start, so a scripted run and a typed one
// take the same path.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

struct SimOptions {
    std::string port;                         // a real serial port; empty: a pseudo-terminal
    // HOST:PORT to listen on instead of a pseudo-terminal (port 0: any free
    // one), raw or as an RFC 2217 server; empty: none.
    std::string listen;
    bool listenRfc2217 = false;
    std::string link = "/tmp/turnstile-sim";  // symlink to the pseudo-terminal; empty: none
    bool pace = false;                        // 9600-baud byte time on output
    bool quiet = false;                       // no traffic lines
    std::optional<double> exitAfterSeconds;
    std::string replayTrace;                  // a byte trace to play back; empty: none
    bool replayFast = false;                  // its answers at once, not after their delays
    bool replayList = false;                  // list the trace's runs and ports, play nothing
    std::optional<int> replayRun;             // the run to play, from 1; none: the last
    std::optional<std::string> replayPort;    // the trace's port to play; none: the run's only one
    std::vector<std::string> commands;        // prompt commands, run in order at start
    bool help = false;
    bool version = false;                     // print the program's version
};

// Fills options from the arguments (without the program name); returns an
// error text, empty when the arguments are good.
std::string ParseSimOptions(std::span<const std::string> args, SimOptions& options);

std::string SimUsage();

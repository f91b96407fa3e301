// The console's command line is read before the window's application object
// exists, so that --help, --version and a wrong option work without a display.
#pragma once

#include <QCommandLineParser>

#include <optional>

// Adds --help, --version and Qt's own window-system options (-platform,
// -style ...; hidden) to cli, then parses the arguments. Returns the exit
// code when the program is to end here: 0 after --help or --version (on
// standard output), 2 after a wrong option or argument (on standard error).
// nullopt: cli holds the values and the window may start.
std::optional<int> ParseBeforeWindow(QCommandLineParser& cli, int argc, char** argv);

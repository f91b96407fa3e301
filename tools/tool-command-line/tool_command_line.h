// The tools' command lines, parsed with CLI11 as turnstile-cli's is: --opt
// VALUE, --opt=VALUE, -oVALUE and -o VALUE all work. --help prints the usage
// on standard output, --version "NAME VERSION". A wrong line gives two lines
// on standard error, the fault (naming the option) and where help is, and
// exit status 2; the usage itself is not repeated.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

namespace tool_command_line {

inline constexpr int kUsageExit = 2;

// An app named `program` with --version; help is -h and --help.
void Prepare(CLI::App& app, const std::string& program);

// Parses argv into app. Returns the exit status when the program is done
// (help, version, or an error already printed), nothing when it should run.
// `usage`, when given, is printed for --help in place of CLI11's own text.
std::optional<int> Parse(CLI::App& app, const std::string& program, int argc, const char* const* argv,
                         const std::string& usage = {});

// A fault found after the parse (a missing argument, options that do not go
// together), printed like the parser's own; returns kUsageExit.
int Refuse(const std::string& program, const std::string& why);

} // namespace tool_command_line

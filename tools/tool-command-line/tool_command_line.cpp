/*
 * Registers CLI11's version and help flags, then parses arguments into one decision: Parse returns
 * an exit code when the program should stop, or nullopt when it should go on. Help and version
 * print to standard output and give 0. Parse errors go through Refuse, which writes a one-line
 * message to standard error.
 */
#include "tool_command_line.h"

#include "turnstile_version.h"

#include <cstdio>
#include <iostream>

namespace tool_command_line {

namespace {
// An argument is outside input: a control character in it is shown, not
// sent to the terminal.
std::string Printable(const std::string& text) {
    static const char* const digits = "0123456789abcdef";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes below 0x20 and DEL become lowercase \xNN, e.g. byte 0x1B gives "\x1b". Bytes from
        // 0x80 up pass through unchanged.
        if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out += digits[byte >> 4];
            out += digits[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}
} // namespace

void Prepare(CLI::App& app, const std::string& program) {
    app.name(program);
    app.set_version_flag("--version", program + " " + TURNSTILE_VERSION, "the program's version");
    app.set_help_flag("-h,--help", "this text");
}

std::optional<int> Parse(CLI::App& app, const std::string& program, int argc, const char* const* argv,
                         const std::string& usage) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        // A non-empty usage text replaces CLI11's generated help and gets a trailing newline if it
        // lacks one.
        std::cout << (usage.empty() ? app.help() : usage);
        if (!usage.empty() && usage.back() != '\n') std::cout << '\n';
        return 0;
    } catch (const CLI::CallForVersion& e) {
        std::cout << e.what() << '\n';
        return 0;
    } catch (const CLI::ParseError& e) {
        return Refuse(program, e.what());
    }
    // Parsing succeeded, so the caller carries on.
    return std::nullopt;
}

int Refuse(const std::string& program, const std::string& why) {
    // CLI11's message may quote the offending argument, so it is escaped before printing.
    std::fprintf(stderr, "%s: %s\nRun with --help for more information.\n", program.c_str(),
                 Printable(why).c_str());
    return kUsageExit;
}

} // namespace tool_command_line

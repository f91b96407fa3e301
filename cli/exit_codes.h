// The exit codes of turnstile-cli. Scripts on a production line branch on
// them, so their values never change; --help and the README list them from
// kExitCodeTable.
#pragma once

enum class ExitCode : int {
    Ok = 0,
    Failed = 1,       // a loading or a key write failed
    Usage = 2,        // the command line is wrong
    PortOpen = 3,     // a port could not be opened
    FileRefused = 4,  // the image or key file was refused
    NoAnswer = 5,     // the controller did not answer
    LineLost = 6,     // the line went away
    LineStalled = 7,  // the line does not take output: a write failed or timed out
    VersionMismatch = 8, // flash --expect-version: a complete loading, another version answered
    OutputLost = 9,   // stdout or stderr could not be written: the result is lost
    Interrupted = 130, // Ctrl-C
};

inline constexpr const char* kExitCodeTable =
    "Exit codes:\n"
    "  0    all done\n"
    "  1    a loading or key write failed (stderr: the reason, and for a loading\n"
    "       \"подтверждено блоков K из N\")\n"
    "  2    usage: unknown command or option, missing value, same port twice,\n"
    "       a bare port name that names no port (unit1), a --trace file that\n"
    "       cannot be written\n"
    "  3    a port could not be opened (stderr: why: no access, busy, not found),\n"
    "       or serial:NUMBER matches no adapter plugged in, or several\n"
    "  4    the image or key file was refused\n"
    "  5    no answer from the controller\n"
    "  6    the line was lost\n"
    "  7    the line does not take output (a write failed or timed out)\n"
    "  8    flash: every block loaded, but the unit answered another version\n"
    "  9    stdout or stderr could not be written (a full disk, a file-size\n"
    "       limit): the result is lost, whatever the run did; said on the other\n"
    "       stream\n"
    "  130  interrupted (Ctrl-C)\n"
    "With several ports the code is the worst one, in this order, worst first:\n"
    "130, 7, 6, 5, 4, 3, 2, 1, 8 (a version mismatch after a complete loading is\n"
    "the least bad failure), then 0. A lost output (9) replaces any of them.";

// How bad a code is. The higher code is the worse (an interruption outranks a
// lost line, which outranks no answer), except a version mismatch: the unit
// took every block and runs, so it ranks below a failed loading.
constexpr int Severity(ExitCode code) {
    return code == ExitCode::VersionMismatch ? 1 : 2 * static_cast<int>(code);
}

// The worse of two outcomes.
constexpr ExitCode Worse(ExitCode a, ExitCode b) { return Severity(a) >= Severity(b) ? a : b; }

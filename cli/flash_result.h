// How the loading of one port ended, as a production script reads it: a
// stable identifier (--json's "result"), the exit code, and a plain reason.
// Everything here is decided from typed values (the session's outcome, the
// serial layer's failure): no text of the console is read back.
#pragma once

#include "comport_error.h"
#include "exit_codes.h"
#include "loader_events.h"

#include <QString>

#include <string_view>

enum class FlashResult {
    Ok,
    BootLoaderSilent,  // never answered the start request
    BootLoaderStopped, // answered, then fell silent
    BlockRefused,      // the boot loader refused a block (head, data or write)
    LineLost,          // the line went away
    LineStalled,       // a write failed or timed out
    PortBusy,          // another program holds the port
    PortMissing,       // no such port
    NotAPort,          // the name leads to a folder
    NoAccess,          // the port exists, this user may not open it
    PortFailed,        // the port refused a line setting, or another open failure
    ImageRefused,      // the image file was refused
    Interrupted,       // Ctrl-C or a termination signal
    VersionMismatch,   // --expect-version: the unit answered another version
    VersionSilent,     // the unit did not answer the version query
    ControllerSilent,  // --dry-run: the controller did not answer the presence poll
    // A port behind a device server that would not open.
    HostNotFound,
    ConnectionRefused,
    NoRoute,
    ConnectTimedOut,
    TlsRefused,
    ServerBusy,
    NotComPortServer,
    Last = NotComPortServer,
};

// "ok", "boot_loader_silent", ... Scripts branch on these; never change one.
std::string_view ResultCode(FlashResult result);
ExitCode ExitCodeOf(FlashResult result);

// A loading's end as the session tells it. Finished is Ok.
FlashResult ResultOf(const LoaderOutcome& outcome);
// A port that would not open.
FlashResult ResultOfOpenFailure(EComPort::Reason reason);
inline FlashResult ResultOfOpenFailure(const EComPort& failure) { return ResultOfOpenFailure(failure.reason()); }

// The plain reason for a loading broken off on port: why, then "Загрузка
// прервана: подтверждено блоков K из N". Empty for any other outcome.
QString BrokenOffReason(const LoaderOutcome& outcome, const QString& port);

// What the CLI says for a line that does not take output.
inline constexpr const char* kLineStalledReason = "the line does not take output";

/*
 * Decides how the loading of one port ended. ResultOf and ResultOfOpenFailure turn the loader's
 * outcome or the serial layer's failure reason into a FlashResult. ResultCode and ExitCodeOf then
 * derive the stable identifier and the exit code from it, reusing the loader's and the port
 * layer's code tables so every command reports the same words. BrokenOffReason builds the plain
 * text for a loading that broke off.
 */
#include "flash_result.h"

#include "loader_cause_codes.h"
#include "port_failure_codes.h"

#include "loader_texts.h"
#include "comport_texts.h"
#include "report_lines.h"

// Loader and port results take their strings from the shared tables; only the version and
// controller results have literals here.
std::string_view ResultCode(FlashResult result) {
    switch (result) {
    case FlashResult::Ok: return LoaderCauseCode(LoaderCause::None);
    case FlashResult::BootLoaderSilent: return LoaderCauseCode(LoaderCause::BootLoaderSilent);
    case FlashResult::BootLoaderStopped: return LoaderCauseCode(LoaderCause::BootLoaderStopped);
    case FlashResult::BlockRefused: return LoaderCauseCode(LoaderCause::BlockRefused);
    case FlashResult::LineLost: return LoaderCauseCode(LoaderCause::LineLost);
    case FlashResult::LineStalled: return LoaderCauseCode(LoaderCause::LineStalled);
    case FlashResult::PortBusy: return port_code::kBusy;
    case FlashResult::PortMissing: return port_code::kMissing;
    case FlashResult::NotAPort: return port_code::kNotAPort;
    case FlashResult::NoAccess: return port_code::kNoAccess;
    case FlashResult::PortFailed: return port_code::kFailed;
    case FlashResult::ImageRefused: return LoaderCauseCode(LoaderCause::NoImage);
    case FlashResult::Interrupted: return LoaderCauseCode(LoaderCause::Interrupted);
    case FlashResult::VersionMismatch: return "version_mismatch";
    case FlashResult::VersionSilent: return "version_silent";
    case FlashResult::ControllerSilent: return "controller_silent";
    case FlashResult::HostNotFound: return port_code::kHostNotFound;
    case FlashResult::ConnectionRefused: return port_code::kRefused;
    case FlashResult::NoRoute: return port_code::kNoRoute;
    case FlashResult::ConnectTimedOut: return port_code::kTimedOut;
    case FlashResult::TlsRefused: return port_code::kTlsRefused;
    case FlashResult::ServerBusy: return port_code::kServerBusy;
    case FlashResult::NotComPortServer: return port_code::kNotRfc2217;
    }
    // Reached only for a value outside the enum.
    return "failed";
}

// Several results share one exit code: every open failure, local or behind a device server, gives
// PortOpen, and the three silent cases give NoAnswer.
ExitCode ExitCodeOf(FlashResult result) {
    switch (result) {
    case FlashResult::Ok: return ExitCode::Ok;
    case FlashResult::BootLoaderSilent:
    case FlashResult::VersionSilent:
    case FlashResult::ControllerSilent: return ExitCode::NoAnswer;
    case FlashResult::BootLoaderStopped:
    case FlashResult::BlockRefused: return ExitCode::Failed;
    case FlashResult::VersionMismatch: return ExitCode::VersionMismatch;
    case FlashResult::LineLost: return ExitCode::LineLost;
    case FlashResult::LineStalled: return ExitCode::LineStalled;
    case FlashResult::PortBusy:
    case FlashResult::PortMissing:
    case FlashResult::NotAPort:
    case FlashResult::NoAccess:
    case FlashResult::PortFailed:
    case FlashResult::HostNotFound:
    case FlashResult::ConnectionRefused:
    case FlashResult::NoRoute:
    case FlashResult::ConnectTimedOut:
    case FlashResult::TlsRefused:
    case FlashResult::ServerBusy:
    case FlashResult::NotComPortServer: return ExitCode::PortOpen;
    case FlashResult::ImageRefused: return ExitCode::FileRefused;
    case FlashResult::Interrupted: return ExitCode::Interrupted;
    }
    return ExitCode::Failed;
}

FlashResult ResultOf(const LoaderOutcome& outcome) {
    // Finished wins whatever the cause says.
    if (outcome.kind == LoaderOutcome::Kind::Finished) return FlashResult::Ok;
    switch (outcome.cause) {
    case LoaderCause::BootLoaderSilent: return FlashResult::BootLoaderSilent;
    case LoaderCause::BootLoaderStopped: return FlashResult::BootLoaderStopped;
    case LoaderCause::BlockRefused: return FlashResult::BlockRefused;
    case LoaderCause::LineLost: return FlashResult::LineLost;
    case LoaderCause::LineStalled: return FlashResult::LineStalled;
    case LoaderCause::Interrupted: return FlashResult::Interrupted;
    case LoaderCause::NoImage: return FlashResult::ImageRefused;
    case LoaderCause::PortNotOpened: return FlashResult::PortFailed;
    // None on an outcome that did not finish falls through to BootLoaderStopped below.
    case LoaderCause::None: break;
    }
    // A loading that neither finished nor says why: the boot loader stopped.
    return FlashResult::BootLoaderStopped;
}

FlashResult ResultOfOpenFailure(EComPort::Reason reason) {
    switch (reason) {
    case EComPort::Reason::NotOpen:
    // These two reasons are taken as a stalled line rather than an open failure.
    case EComPort::Reason::Io: return FlashResult::LineStalled; // the open went, a write ("ASP") did not
    default: break;
    }
    // The result whose code is the port's: one table for every command.
    const std::string_view code = PortFailureCode(reason);
    // Scans every FlashResult from Ok to Last for the one whose ResultCode equals the port layer's
    // code; if PortFailureCode gives port_code::kBusy, the scan stops at PortBusy. This relies on
    // Last staying the final enumerator.
    for (int r = int(FlashResult::Ok); r <= int(FlashResult::Last); ++r)
        if (ResultCode(FlashResult(r)) == code) return FlashResult(r);
    // A code that no result carries falls back to PortFailed.
    return FlashResult::PortFailed;
}

QString BrokenOffReason(const LoaderOutcome& outcome, const QString& port) {
    if (outcome.kind != LoaderOutcome::Kind::BrokenOff) return {};
    // The loader's end line is always part of the reason.
    const QString cut = QString::fromStdString(LoaderEndLine(outcome));
    QString why;
    switch (outcome.cause) {
    case LoaderCause::BootLoaderSilent:
        why = TurniketLine(tsNot);
        break;
    case LoaderCause::BlockRefused: {
        // The refusal picks which event's log line is used; any refusal other than Head or Data is
        // taken as a write refusal.
        const LoaderEventKind kind = outcome.refusal == LoaderRefusal::Head   ? LoaderEventKind::HeadRefused
                                     : outcome.refusal == LoaderRefusal::Data ? LoaderEventKind::DataRefused
                                                                             : LoaderEventKind::WriteRefused;
        why = QString::fromStdString(LoaderLogLine(LoaderEvent{kind}));
        break;
    }
    case LoaderCause::LineLost:
        why = PortLostLine(port);
        break;
    case LoaderCause::LineStalled:
        why = QString::fromLatin1(kLineStalledReason);
        break;
    default:
        break;
    }
    // Causes without a text of their own, such as Interrupted or NoImage, give the end line alone;
    // the others give "why; end line".
    return why.isEmpty() ? cut : why + QStringLiteral("; ") + cut;
}

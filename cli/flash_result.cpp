#include "flash_result.h"

#include "loader_texts.h"
#include "comport_texts.h"
#include "report_lines.h"

std::string_view ResultCode(FlashResult result) {
    switch (result) {
    case FlashResult::Ok: return "ok";
    case FlashResult::BootLoaderSilent: return "boot_loader_silent";
    case FlashResult::BootLoaderStopped: return "boot_loader_stopped";
    case FlashResult::BlockRefused: return "block_refused";
    case FlashResult::LineLost: return "line_lost";
    case FlashResult::LineStalled: return "line_stalled";
    case FlashResult::PortBusy: return "port_busy";
    case FlashResult::PortMissing: return "port_missing";
    case FlashResult::NoAccess: return "no_access";
    case FlashResult::PortFailed: return "port_failed";
    case FlashResult::ImageRefused: return "image_refused";
    case FlashResult::Interrupted: return "interrupted";
    case FlashResult::VersionMismatch: return "version_mismatch";
    case FlashResult::VersionSilent: return "version_silent";
    case FlashResult::ControllerSilent: return "controller_silent";
    }
    return "failed";
}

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
    case FlashResult::NoAccess:
    case FlashResult::PortFailed: return ExitCode::PortOpen;
    case FlashResult::ImageRefused: return ExitCode::FileRefused;
    case FlashResult::Interrupted: return ExitCode::Interrupted;
    }
    return ExitCode::Failed;
}

FlashResult ResultOf(const LoaderOutcome& outcome) {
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
    case LoaderCause::None: break;
    }
    // A loading that neither finished nor says why: the boot loader stopped.
    return FlashResult::BootLoaderStopped;
}

FlashResult ResultOfOpenFailure(const EComPort& failure) {
    switch (failure.reason()) {
    case EComPort::Reason::Busy:
    case EComPort::Reason::ServerBusy: return FlashResult::PortBusy;
    case EComPort::Reason::AccessDenied: return FlashResult::NoAccess;
    case EComPort::Reason::NoSuchDevice:
    case EComPort::Reason::NoName:
    case EComPort::Reason::UntrimmedName:
    case EComPort::Reason::NotSerialPort:
    case EComPort::Reason::NameTooLong:
    case EComPort::Reason::BadNetworkName:
    case EComPort::Reason::HostNotFound: return FlashResult::PortMissing;
    case EComPort::Reason::NotOpen:
    case EComPort::Reason::Io: return FlashResult::LineStalled; // the open went, a write did not
    case EComPort::Reason::Setting:
    case EComPort::Reason::Refused:
    case EComPort::Reason::NoRoute:
    case EComPort::Reason::TimedOut:
    case EComPort::Reason::TlsRefused:
    case EComPort::Reason::NotComPortServer:
    case EComPort::Reason::Other: break;
    }
    return FlashResult::PortFailed;
}

QString BrokenOffReason(const LoaderOutcome& outcome, const QString& port) {
    if (outcome.kind != LoaderOutcome::Kind::BrokenOff) return {};
    const QString cut = QString::fromStdString(LoaderEndLine(outcome));
    QString why;
    switch (outcome.cause) {
    case LoaderCause::BootLoaderSilent:
        why = TurniketLine(tsNot);
        break;
    case LoaderCause::BlockRefused: {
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
    return why.isEmpty() ? cut : why + QStringLiteral("; ") + cut;
}

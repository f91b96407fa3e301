#include "result_codes.h"

const char* ResultCode(ExitCode code) {
    switch (code) {
    case ExitCode::Ok: return "ok";
    case ExitCode::Failed: return "failed";
    case ExitCode::Usage: return "usage";
    case ExitCode::PortOpen: return "port_open_failed";
    case ExitCode::FileRefused: return "file_refused";
    case ExitCode::NoAnswer: return "no_answer";
    case ExitCode::LineLost: return "line_lost";
    case ExitCode::LineStalled: return "line_stalled";
    case ExitCode::VersionMismatch: return "version_mismatch";
    case ExitCode::Interrupted: return "interrupted";
    }
    return "failed";
}

const char* PortOpenResultCode(EComPort::Reason reason) {
    switch (reason) {
    case EComPort::Reason::NoSuchDevice:
    case EComPort::Reason::UntrimmedName:
    case EComPort::Reason::NoName: return "port_missing";
    case EComPort::Reason::AccessDenied: return "no_access";
    case EComPort::Reason::Busy: return "port_busy";
    case EComPort::Reason::NotSerialPort: return "not_a_port";
    case EComPort::Reason::BadNetworkName: return "usage";
    case EComPort::Reason::HostNotFound: return "host_not_found";
    case EComPort::Reason::Refused: return "connection_refused";
    case EComPort::Reason::NoRoute: return "no_route";
    case EComPort::Reason::TimedOut: return "connect_timed_out";
    case EComPort::Reason::TlsRefused: return "tls_refused";
    case EComPort::Reason::ServerBusy: return "server_busy";
    case EComPort::Reason::NotComPortServer: return "not_rfc2217";
    case EComPort::Reason::NameTooLong:
    case EComPort::Reason::Setting:
    case EComPort::Reason::NotOpen:
    case EComPort::Reason::Io:
    case EComPort::Reason::Other: break;
    }
    return "port_open_failed";
}

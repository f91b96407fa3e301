#include "result_codes.h"

#include "port_failure_codes.h"

const char* ResultCode(ExitCode code) {
    switch (code) {
    case ExitCode::Ok: return "ok";
    case ExitCode::Failed: return "failed";
    case ExitCode::Usage: return "usage";
    case ExitCode::PortOpen: return port_code::kFailed.data();
    case ExitCode::FileRefused: return "file_refused";
    case ExitCode::NoAnswer: return "no_answer";
    case ExitCode::LineLost: return "line_lost";
    case ExitCode::LineStalled: return "line_stalled";
    case ExitCode::VersionMismatch: return "version_mismatch";
    case ExitCode::Interrupted: return "interrupted";
    }
    return "failed";
}

const char* PortOpenResultCode(EComPort::Reason reason) { return PortFailureCode(reason).data(); }

/*
 * Turns serial-layer failures into byte trace events. Each function returns at once while the
 * trace is off. Otherwise it words the failure as a short reason, a colon and the exception's own
 * text, and passes it to TraceEvent under one event kind.
 */
#include "port_trace.h"

#include "byte_trace.h"
#include "comport_error.h"

namespace {
// Maps each known EComPort reason to a few fixed words. Any reason not listed here, Other
// included, reads "other".
QString reasonWords(const EComPort& failure) {
    switch (failure.reason()) {
    case EComPort::Reason::NoSuchDevice: return QStringLiteral("no such device");
    case EComPort::Reason::AccessDenied: return QStringLiteral("access denied");
    case EComPort::Reason::Busy: return QStringLiteral("busy");
    case EComPort::Reason::Setting: return QStringLiteral("line setting refused");
    case EComPort::Reason::NotOpen: return QStringLiteral("not open");
    case EComPort::Reason::Io: return QStringLiteral("input/output error");
    case EComPort::Reason::HostNotFound: return QStringLiteral("host not found");
    case EComPort::Reason::Refused: return QStringLiteral("connection refused");
    case EComPort::Reason::NoRoute: return QStringLiteral("no route");
    case EComPort::Reason::TimedOut: return QStringLiteral("timed out");
    case EComPort::Reason::TlsRefused: return QStringLiteral("TLS refused");
    case EComPort::Reason::ServerBusy: return QStringLiteral("server busy");
    case EComPort::Reason::NotComPortServer: return QStringLiteral("not RFC 2217");
    default: break;
    }
    return QStringLiteral("other");
}

// A TimedOut failure, for example, reads "timed out: " followed by its what() text, decoded as
// UTF-8.
QString failureWords(const EComPort& failure) {
    return reasonWords(failure) + QStringLiteral(": ") + QString::fromUtf8(failure.what());
}
} // namespace

void TraceOpenFailed(const QString& port, const EComPort& failure) {
    if (!ByteTraceOn()) return;
    TraceEvent(port, TraceEventKind::OpenFailed, failureWords(failure));
}

// The same words serve both kinds; timedOut only picks WriteTimeout over WriteFailed.
void TraceWriteFailed(const QString& port, const EComPort& failure, bool timedOut) {
    if (!ByteTraceOn()) return;
    TraceEvent(port, timedOut ? TraceEventKind::WriteTimeout : TraceEventKind::WriteFailed, failureWords(failure));
}

// No failure exists here, so the detail is a fixed sentence rather than reason words.
void TraceKeyWriteRefused(const QString& port) {
    if (!ByteTraceOn()) return;
    TraceEvent(port, TraceEventKind::KeyWriteRefused, QStringLiteral("the line is not encrypted"));
}

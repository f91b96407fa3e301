// A port that would not open, as a stable code: the one table for every
// record that says why (poll, version, mode, key, watch and flash). Scripts
// branch on these; a code keeps its meaning once given. Older names, kept as
// aliases in the README and the flash schema: "port_open_failed" was
// port_failed in poll/version/mode/key/watch (and port_missing for a name too
// long), and flash said port_missing for a folder (now not_a_port).
#pragma once

#include "comport_error.h"

#include <string_view>

namespace port_code {
inline constexpr std::string_view kMissing = "port_missing"; // no such port, no name, a name too long
inline constexpr std::string_view kNoAccess = "no_access";   // this user may not open it
inline constexpr std::string_view kBusy = "port_busy";       // another program holds it
inline constexpr std::string_view kNotAPort = "not_a_port";  // the name leads to a folder
inline constexpr std::string_view kFailed = "port_failed";   // a line setting refused, or another failure
// A port behind a device server (tcp://, rfc2217://, +tls).
inline constexpr std::string_view kHostNotFound = "host_not_found";    // the host name does not resolve
inline constexpr std::string_view kRefused = "connection_refused";     // nothing listens there
inline constexpr std::string_view kNoRoute = "no_route";               // the host or its network unreachable
inline constexpr std::string_view kTimedOut = "connect_timed_out";     // no connection within the time-out
inline constexpr std::string_view kTlsRefused = "tls_refused";         // the certificate check or TLS failed
inline constexpr std::string_view kServerBusy = "server_busy";         // the server's line is in use
inline constexpr std::string_view kNotRfc2217 = "not_rfc2217";         // the server takes no line settings
} // namespace port_code

constexpr std::string_view PortFailureCode(EComPort::Reason reason) {
    switch (reason) {
    case EComPort::Reason::NoSuchDevice:
    case EComPort::Reason::UntrimmedName:
    case EComPort::Reason::NoName:
    case EComPort::Reason::NameTooLong: return port_code::kMissing;
    case EComPort::Reason::AccessDenied: return port_code::kNoAccess;
    case EComPort::Reason::Busy: return port_code::kBusy;
    case EComPort::Reason::NotSerialPort: return port_code::kNotAPort;
    // A network name is checked before anything opens; one that still
    // reaches the opening leads nowhere.
    case EComPort::Reason::BadNetworkName: return port_code::kMissing;
    case EComPort::Reason::HostNotFound: return port_code::kHostNotFound;
    case EComPort::Reason::Refused: return port_code::kRefused;
    case EComPort::Reason::NoRoute: return port_code::kNoRoute;
    case EComPort::Reason::TimedOut: return port_code::kTimedOut;
    case EComPort::Reason::TlsRefused: return port_code::kTlsRefused;
    case EComPort::Reason::ServerBusy: return port_code::kServerBusy;
    case EComPort::Reason::NotComPortServer: return port_code::kNotRfc2217;
    case EComPort::Reason::Setting:
    case EComPort::Reason::NotOpen:
    case EComPort::Reason::Io:
    case EComPort::Reason::Other: break;
    }
    return port_code::kFailed;
}

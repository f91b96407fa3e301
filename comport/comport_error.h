// The serial layer's failure. Its own header, so that the OS corner and the
// port class above it can both name it without including each other.
#pragma once

#include <stdexcept>
#include <string>

// what() is the text shown to the operator ("Unable to open com port (win
// error code: 13)"); reason() tells which plain explanation to add (see
// OpenFailureReason).
class EComPort : public std::runtime_error {
public:
    enum class Reason {
        NoSuchDevice,  // the port does not exist
        AccessDenied,  // the device exists but this user may not open it
        Busy,          // another program (or another port object) holds it
        NoName,        // the name is empty or only blanks
        UntrimmedName, // no such device, but there is one without the name's outer blanks
        NotSerialPort, // the name leads to a folder
        NameTooLong,   // the path is too long for the system (or for a lock file)
        Setting,       // the device refused a line setting
        NotOpen,       // read or write on a closed port
        Io,            // a read or write failed
        // A port behind a device server (tcp://, rfc2217://, +tls):
        BadNetworkName, // the name is no valid network port name (NetNameRefusal)
        HostNotFound,   // the host name does not resolve
        Refused,        // nothing listens on that port
        NoRoute,        // the host or its network cannot be reached
        TimedOut,       // no connection (or no opening answer) within the connect time-out
        TlsRefused,     // the server's certificate failed the check, or TLS failed
        ServerBusy,     // the server closed the connection at once: its line is in use
        NotComPortServer, // the server does not take the line settings (no COM-PORT-OPTION)
        Other,
    };
    EComPort(const std::string& text, int code, Reason reason)
        : std::runtime_error(text), code_(code), reason_(reason) {}
    int code() const { return code_; }
    Reason reason() const { return reason_; }

private:
    int code_;
    Reason reason_;
};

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

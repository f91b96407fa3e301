// OS CORNER, Windows, the part that needs no Qt: how a port's name becomes
// the device the system opens, what a system error code means to the
// operator, whether a COM device is there, and a plain line at the console's
// settings. os_port_win.cpp builds on it; being free of Qt, it is built with
// the cross compiler and tested under Wine against the simulator.
#pragma once

#include "comport_error.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace comport_win {

// What CreateFile takes for a port's name: "COMn" (any case, n of one digit
// or more) becomes \\.\COMn, since from COM10 on the bare name opens nothing;
// any other name (already \\.\..., a full path) is left as it is.
std::filesystem::path DevicePath(std::wstring_view portName);

// What a system error code of an open says: NoSuchDevice, Busy (Windows
// answers "access denied" for a COM port another handle holds), NameTooLong,
// or Other.
EComPort::Reason ReasonOf(unsigned long systemCode);

// Whether the system knows a device under this port name ("COM7"; \\.\ in
// front is allowed); it need not be free to open.
bool DeviceExists(std::wstring_view portName);

// One serial line opened through DevicePath at 9600 baud, 8N1, no flow
// control, DTR and RTS off, for whole-byte writes and reads that wait a
// bounded time. Closed by the destructor.
class ComLine {
public:
    ComLine() = default;
    ~ComLine();
    ComLine(const ComLine&) = delete;
    ComLine& operator=(const ComLine&) = delete;

    // 0 when the line is open and set, otherwise the system error code of the
    // step that failed (see ReasonOf).
    unsigned long Open(std::wstring_view portName);
    bool IsOpen() const { return handle_ != nullptr; }
    // 0 when every byte was handed to the system, otherwise its error code.
    unsigned long Write(std::string_view bytes);
    // Reads until `count` bytes came or `timeoutMs` passed; what came.
    std::string Read(std::size_t count, unsigned timeoutMs);
    void Close();

private:
    void* handle_ = nullptr; // a HANDLE; null when closed
};

} // namespace comport_win

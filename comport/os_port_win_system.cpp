// OS CORNER, Windows, without Qt (see os_port_win_system.h).
#include "os_port_win_system.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>

namespace comport_win {

namespace {

// "COM" and digits only, in any case: the names the system keeps for COM ports.
bool IsComName(std::wstring_view name) {
    // Needs "COM" and at least one digit, so "COM" alone or "COM1A" is refused; "com7" and "COM10"
    // pass, since the letters are compared upper-cased.
    if (name.size() < 4) return false;
    for (std::size_t i = 0; i < 3; ++i)
        if (std::towupper(name[i]) != L"COM"[i]) return false;
    for (std::size_t i = 3; i < name.size(); ++i)
        if (name[i] < L'0' || name[i] > L'9') return false;
    return true;
}

constexpr std::wstring_view kDevicePrefix = L"\\\\.\\";

} // namespace

std::filesystem::path DevicePath(std::wstring_view portName) {
    // Example: "com10" becomes \\.\com10; "\\.\COM3" fails IsComName at its first character and
    // passes through unchanged, as does any full path.
    if (IsComName(portName)) return std::wstring(kDevicePrefix) + std::wstring(portName);
    return std::wstring(portName);
}

EComPort::Reason ReasonOf(unsigned long systemCode) {
    switch (systemCode) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return EComPort::Reason::NoSuchDevice;
    case ERROR_ACCESS_DENIED: // what Windows answers for a COM port in use
    case ERROR_SHARING_VIOLATION:
        return EComPort::Reason::Busy;
    case ERROR_FILENAME_EXCED_RANGE:
        return EComPort::Reason::NameTooLong;
    default:
        return EComPort::Reason::Other;
    }
}

bool DeviceExists(std::wstring_view portName) {
    if (portName.empty()) return false;
    // No access asked for: the line is not touched. A port that another
    // handle holds answers "access denied", and is there all the same.
    HANDLE handle = CreateFileW(DevicePath(portName).c_str(), 0, 0, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return true;
    }
    // Every failure but a missing file or path counts as present, so a port held by another handle
    // (access denied) is reported as existing.
    return ReasonOf(GetLastError()) != EComPort::Reason::NoSuchDevice;
}

ComLine::~ComLine() {
    Close();
}

unsigned long ComLine::Open(std::wstring_view portName) {
    // Any handle from an earlier Open is closed first, so a failure below leaves the object
    // closed, not on the old line.
    Close();
    const std::filesystem::path path = DevicePath(portName);
    // Share mode 0 asks for sole use; a port held elsewhere fails here with access denied, which
    // ReasonOf reads as Busy.
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return GetLastError();
    DCB line{};
    line.DCBlength = sizeof line;
    COMMTIMEOUTS timeouts{};
    // A read returns what has come, or waits for the first byte up to its
    // total time; Read sets that time per call.
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
    timeouts.ReadTotalTimeoutConstant = 1;
    // The driver's current settings are read first so that every field not set below keeps its
    // value.
    if (!GetCommState(handle, &line)) {
        const DWORD error = GetLastError();
        CloseHandle(handle);
        return error;
    }
    line.BaudRate = CBR_9600;
    line.ByteSize = 8;
    line.Parity = NOPARITY;
    line.StopBits = ONESTOPBIT;
    line.fBinary = TRUE;
    line.fParity = FALSE;
    line.fOutxCtsFlow = FALSE;
    line.fOutxDsrFlow = FALSE;
    line.fDsrSensitivity = FALSE;
    line.fOutX = FALSE;
    line.fInX = FALSE;
    line.fNull = FALSE;
    line.fAbortOnError = FALSE;
    line.fDtrControl = DTR_CONTROL_DISABLE;
    line.fRtsControl = RTS_CONTROL_DISABLE;
    // On either failure the new handle is closed and handle_ stays null, so IsOpen stays false.
    if (!SetCommState(handle, &line) || !SetCommTimeouts(handle, &timeouts)) {
        const DWORD error = GetLastError();
        CloseHandle(handle);
        return error;
    }
    handle_ = handle;
    return 0;
}

unsigned long ComLine::Write(std::string_view bytes) {
    if (!handle_) return ERROR_INVALID_HANDLE;
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!WriteFile(handle_, bytes.data(), DWORD(bytes.size()), &written, nullptr))
            return GetLastError();
        // A call that succeeds but moves no byte ends the loop with an error instead of spinning
        // forever.
        if (written == 0) return ERROR_WRITE_FAULT;
        bytes.remove_prefix(written);
    }
    return 0;
}

std::string ComLine::Read(std::size_t count, unsigned timeoutMs) {
    std::string got;
    if (!handle_) return got;
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    while (got.size() < count) {
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) break;
        // Interval and multiplier at MAXDWORD with a constant in between make ReadFile return at
        // once with what is buffered, or wait up to the remaining time for the first byte.
        // Example: count 10, timeout 500, three bytes after 100 ms leave about 400 ms for the next
        // call.
        COMMTIMEOUTS timeouts{MAXDWORD, MAXDWORD, DWORD(deadline - now), 0, 0};
        if (!SetCommTimeouts(handle_, &timeouts)) break;
        char buffer[256];
        DWORD read = 0;
        const DWORD want = DWORD(std::min<std::size_t>(sizeof buffer, count - got.size()));
        if (!ReadFile(handle_, buffer, want, &read, nullptr)) break;
        got.append(buffer, read);
    }
    return got;
}

void ComLine::Close() {
    // Returns at once when already closed, so the destructor and Open can both call it.
    if (!handle_) return;
    CloseHandle(handle_);
    handle_ = nullptr;
}

} // namespace comport_win

// The serial layer's Windows system part on real COM devices:
//   win_com_line_test --missing COMm COMn [COMn ...]
// Each COMn must lead to a controller (the simulator): the line is opened at
// 9600 8N1 with DTR and RTS off, a poll ("TUR") is sent and the answer
// ("NIKET") read. COMm must not exist: its open gives "no such device".
// Prints every failed case and "N passed, M failed" last.
#include "core_check.h"
#include "os_port_win_system.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::wstring Wide(const std::string& ascii) {
    return std::wstring(ascii.begin(), ascii.end());
}

std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text)
        out += c < 0x80 ? char(c) : '?';
    return out;
}

struct PathCase {
    const char* name;
    const wchar_t* port;
    const wchar_t* device;
};

const PathCase kPathCases[] = {
    {"COM5 opens as \\\\.\\COM5", L"COM5", L"\\\\.\\COM5"},
    {"COM12 opens as \\\\.\\COM12", L"COM12", L"\\\\.\\COM12"},
    {"lower case com7", L"com7", L"\\\\.\\com7"},
    {"already \\\\.\\COM3", L"\\\\.\\COM3", L"\\\\.\\COM3"},
    {"COM without a number is a file name", L"COM", L"COM"},
    {"COMX is a file name", L"COMX", L"COMX"},
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 4 || std::strcmp(argv[1], "--missing") != 0) {
        std::fprintf(stderr, "usage: win_com_line_test --missing COMm COMn [COMn ...]\n");
        return 2;
    }
    const std::string missing = argv[2];
    const std::vector<std::string> ports(argv + 3, argv + argc);

    for (const PathCase& c : kPathCases) {
        core_check::AddCase(std::string("device path: ") + c.name, [c] {
            const std::wstring actual = comport_win::DevicePath(c.port).wstring();
            CORE_CHECK(actual == c.device, "got " + Narrow(actual));
        });
    }

    for (const std::string& port : ports) {
        core_check::AddCase(port + ": poll answered at 9600 8N1, DTR and RTS off", [port] {
            CORE_CHECK(comport_win::DeviceExists(Wide(port)), port + " is not known to the system");
            comport_win::ComLine line;
            const unsigned long opened = line.Open(Wide(port));
            CORE_CHECK(opened == 0, "open failed with system error " + std::to_string(opened));
            const unsigned long written = line.Write("TUR");
            CORE_CHECK(written == 0, "write failed with system error " + std::to_string(written));
            const std::string answer = line.Read(5, 5000);
            CORE_CHECK(answer == "NIKET", "answer " + core_check::Hex(answer));
        });
    }

    core_check::AddCase(missing + ": a missing port is no such device", [missing] {
        CORE_CHECK(!comport_win::DeviceExists(Wide(missing)), missing + " exists");
        comport_win::ComLine line;
        const unsigned long opened = line.Open(Wide(missing));
        CORE_CHECK(opened != 0 && !line.IsOpen(), std::string("the open succeeded"));
        CORE_CHECK(comport_win::ReasonOf(opened) == EComPort::Reason::NoSuchDevice,
                   "system error " + std::to_string(opened) + " gives reason " +
                       std::to_string(int(comport_win::ReasonOf(opened))));
    });

    return core_check::RunAll();
}

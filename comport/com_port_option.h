// The serial line's settings as a device server takes them over Telnet
// (the COM-PORT-OPTION, option 44): the commands a client sends on opening and
// the server's answers to them. Plain C++ without the Telnet framing, so that
// the Windows core build tests it too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

inline constexpr unsigned char kComPortOption = 44;

// Client-to-server command codes; the server answers each with code + 100.
enum class ComPortCommand : std::uint8_t {
    SetBaudRate = 1,
    SetDataSize = 2,
    SetParity = 3,
    SetStopSize = 4,
    SetControl = 5,
};
inline constexpr std::uint8_t kServerAnswerOffset = 100;

// One subnegotiation's payload: the command code and its value bytes.
struct ComPortSubnegotiation {
    ComPortCommand command;
    std::string payload; // code byte first
};

// What every opening sets, as for a local port: 9600 baud, 8 data bits, no
// parity, 1 stop bit, no flow control, DTR and RTS off.
std::vector<ComPortSubnegotiation> OpeningLineSettings();

// The check of a quiet line: the line's speed asked for (SET-BAUDRATE with
// the value 0), which changes nothing and which the server answers itself,
// whatever the controller behind it does. It never reaches the serial line.
ComPortSubnegotiation LineCheckQuery();

// Bit per command whose answer the opening waits for: speed and framing. The
// control lines are sent but not waited for; some servers answer them late or
// not at all.
std::uint32_t AwaitedAnswers();
inline constexpr std::uint32_t AnswerBit(ComPortCommand command) {
    return 1u << static_cast<unsigned>(command);
}

// A server's subnegotiation payload (after IAC SB 44, before IAC SE), if it
// answers one of our commands: the command answered and the value it took.
struct ComPortAnswer {
    ComPortCommand command;
    std::string value;
};
std::optional<ComPortAnswer> ParseComPortAnswer(const std::string& payload);

// Whether the server's answer shows it took what the opening asked (a server
// that sets another speed or framing is refusing our line).
bool AnswerMatchesOpening(const ComPortAnswer& answer);

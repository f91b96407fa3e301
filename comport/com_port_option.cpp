/*
 * Builds the COM-PORT-OPTION payloads a client sends when it opens a line, and checks the server's
 * answers against them. Each payload starts with its command byte, which Payload adds. The opening
 * sends seven subnegotiations; AwaitedAnswers marks the four speed and framing commands whose
 * answers the opening waits for. ParseComPortAnswer splits an answer into the command and its
 * value, and AnswerMatchesOpening compares that value with the same constants the opening sent, so
 * both sides change together when a constant changes.
 */
#include "com_port_option.h"

namespace {
constexpr std::uint32_t kBaud = 9600;
// SET-CONTROL values.
constexpr char kNoFlowControl = 1;
constexpr char kDtrOff = 9;
constexpr char kRtsOff = 12;
constexpr char kDataBits = 8;
constexpr char kParityNone = 1;
constexpr char kOneStopBit = 1;

std::string Payload(ComPortCommand command, std::string value) {
    return std::string(1, char(command)) + value;
}

std::string BaudBytes() {
    // The speed goes out as four bytes, most significant first: 9600 is 0x00002580, which gives
    // the bytes 0x00, 0x00, 0x25, 0x80.
    return {char(kBaud >> 24 & 0xFF), char(kBaud >> 16 & 0xFF), char(kBaud >> 8 & 0xFF), char(kBaud & 0xFF)};
}
} // namespace

std::vector<ComPortSubnegotiation> OpeningLineSettings() {
    using C = ComPortCommand;
    return {
        {C::SetBaudRate, Payload(C::SetBaudRate, BaudBytes())},
        {C::SetDataSize, Payload(C::SetDataSize, std::string(1, kDataBits))},
        {C::SetParity, Payload(C::SetParity, std::string(1, kParityNone))},
        {C::SetStopSize, Payload(C::SetStopSize, std::string(1, kOneStopBit))},
        {C::SetControl, Payload(C::SetControl, std::string(1, kNoFlowControl))},
        {C::SetControl, Payload(C::SetControl, std::string(1, kDtrOff))},
        {C::SetControl, Payload(C::SetControl, std::string(1, kRtsOff))},
    };
}

ComPortSubnegotiation LineCheckQuery() {
    return {ComPortCommand::SetBaudRate, Payload(ComPortCommand::SetBaudRate, std::string(4, '\0'))};
}

std::uint32_t AwaitedAnswers() {
    using C = ComPortCommand;
    // AnswerBit shifts 1 by the command code, so codes 1 to 4 give bits 1 to 4, making 0x1E here;
    // SetControl's bit 5 is left out.
    return AnswerBit(C::SetBaudRate) | AnswerBit(C::SetDataSize) | AnswerBit(C::SetParity) |
           AnswerBit(C::SetStopSize);
}

std::optional<ComPortAnswer> ParseComPortAnswer(const std::string& payload) {
    if (payload.empty()) return std::nullopt;
    const auto code = static_cast<std::uint8_t>(payload[0]);
    // Only codes 101 to 105 are accepted. For example, 103 gives SetParity, and the bytes after
    // the code are the value.
    if (code < kServerAnswerOffset + 1 || code > kServerAnswerOffset + 5) return std::nullopt;
    return ComPortAnswer{ComPortCommand(code - kServerAnswerOffset), payload.substr(1)};
}

bool AnswerMatchesOpening(const ComPortAnswer& answer) {
    using C = ComPortCommand;
    switch (answer.command) {
    case C::SetBaudRate: return answer.value == BaudBytes();
    case C::SetDataSize: return answer.value == std::string(1, kDataBits);
    case C::SetParity: return answer.value == std::string(1, kParityNone);
    case C::SetStopSize: return answer.value == std::string(1, kOneStopBit);
    // Any SetControl answer counts as a match, since the opening sends three different SetControl
    // values under one code.
    case C::SetControl: return true;
    }
    return false;
}

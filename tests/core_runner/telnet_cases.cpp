// The Telnet framing of an RFC 2217 line, through libtelnet (on Windows built
// from Debian's source of it, see tools/fetch-libtelnet-source.sh): IAC
// doubling, the opening's offers, the line settings, negotiation answers, a
// subnegotiation split across reads and the check of a quiet line.
#include "core_cases.h"
#include "core_check.h"
#include "telnet_codec.h"

#include <initializer_list>
#include <string>

using core_check::Hex;

namespace {

// Each int is narrowed to char, so 0xFF becomes the byte 255 that Telnet treats as IAC.
std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += char(v);
    return out;
}

// These are the standard Telnet command codes from RFC 854.
constexpr int IAC = 255, SB = 250, SE = 240, WILL = 251, WONT = 252, DO = 253, DONT = 254;

} // namespace

void AddTelnetCases() {
    core_check::AddCase("Telnet: data 0xFF doubled on the way out", [] {
        TelnetComPortCodec codec;
        const std::string data = Bytes({0xFF, 0x01, 0xFF, 0xFF});
        const std::string wire = codec.Encode(data.data(), data.size());
        // Each data 0xFF is sent as IAC IAC: the four bytes FF 01 FF FF become seven bytes on the
        // wire.
        CORE_CHECK(wire == Bytes({0xFF, 0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}), Hex(wire));
    });
    core_check::AddCase("Telnet: doubled 0xFF undoubled, split between reads at every point", [] {
        const std::string wire = Bytes({'A', 0xFF, 0xFF, 'B', 0xFF, 0xFF, 0xFF, 0xFF, 'C'});
        // The cut runs from 0 to the full size, so the split lands before the first byte, between
        // the two halves of each doubled pair, and after the last byte. A lone IAC at the end of a
        // read must be carried over to the next read. Nine wire bytes give six data bytes.
        for (std::size_t cut = 0; cut <= wire.size(); ++cut) {
            TelnetComPortCodec codec;
            std::string data;
            codec.Receive(wire.data(), cut, data);
            codec.Receive(wire.data() + cut, wire.size() - cut, data);
            CORE_CHECK(data == Bytes({'A', 0xFF, 'B', 0xFF, 0xFF, 'C'}),
                       "cut at " + std::to_string(cut) + ": " + Hex(data));
        }
    });
    core_check::AddCase("Telnet: the opening offers binary, no go-ahead and COM-PORT-OPTION", [] {
        TelnetComPortCodec codec;
        const std::string wire = codec.Start();
        // Option 0 is binary and option 3 is suppress go-ahead, both offered with WILL and asked
        // with DO. Option 44, COM-PORT-OPTION, is offered only with WILL.
        CORE_CHECK(wire == Bytes({IAC, WILL, 0, IAC, DO, 0, IAC, WILL, 3, IAC, DO, 3, IAC, WILL, 44}), Hex(wire));
    });
    core_check::AddCase("Telnet: the line settings as subnegotiations", [] {
        TelnetComPortCodec codec;
        const std::string wire = codec.LineSettings();
        // These are the RFC 2217 commands under option 44. SET-BAUDRATE carries 00 00 25 80
        // (9600). SET-DATASIZE is 8, SET-PARITY is 1 (none) and SET-STOPSIZE is 1. SET-CONTROL is
        // sent three times: 1 (no flow control), 9 (DTR off) and 12 (RTS off).
        const std::string expected =
            Bytes({IAC, SB, 44, 1, 0, 0, 0x25, 0x80, IAC, SE, IAC, SB, 44, 2, 8, IAC, SE, IAC, SB, 44, 3, 1,
                   IAC, SE, IAC, SB, 44, 4, 1, IAC, SE, IAC, SB, 44, 5, 1, IAC, SE, IAC, SB, 44, 5, 9, IAC,
                   SE, IAC, SB, 44, 5, 12, IAC, SE});
        CORE_CHECK(wire == expected, Hex(wire));
    });

    // Each row holds what the server sends, the accepted and refused flags expected afterwards,
    // and the reply the codec should queue.
    struct NegotiationCase {
        const char* name;
        std::string server;
        bool accepted;
        bool refused;
        std::string reply;
    };
    const std::vector<NegotiationCase> negotiations = {
        {"server takes COM-PORT-OPTION", Bytes({IAC, DO, 44}), true, false, ""},
        {"server refuses COM-PORT-OPTION", Bytes({IAC, DONT, 44}), false, true, ""},
        {"server will not do COM-PORT-OPTION", Bytes({IAC, WONT, 44}), false, true, ""},
        {"refusal after a doubled 0xFF in data", Bytes({IAC, IAC, IAC, DONT, 44}), false, true, ""},
        {"the bytes of a DONT 44 inside a subnegotiation are no refusal",
         Bytes({IAC, SB, 44, 101, IAC, IAC, DONT, 44, 0, IAC, SE}), false, false, ""},
        {"taken after a first refusal", Bytes({IAC, WONT, 44, IAC, DO, 44}), true, false, ""},
        {"refusal of another option only", Bytes({IAC, DONT, 3}), false, false, ""},
        {"server offers echo: refused", Bytes({IAC, WILL, 1}), false, false, Bytes({IAC, DONT, 1})},
        {"server asks for terminal type: refused", Bytes({IAC, DO, 24}), false, false, Bytes({IAC, WONT, 24})},
        {"server's binary agreed without a second offer", Bytes({IAC, DO, 0, IAC, WILL, 0}), false, false, ""},
    };
    for (const NegotiationCase& c : negotiations) {
        core_check::AddCase(std::string("Telnet negotiation: ") + c.name, [c] {
            // Byte by byte too: a negotiation split across reads counts the same.
            for (const bool byByte : {false, true}) {
                TelnetComPortCodec codec;
                // Start runs first so the codec has made its own offers. Its output is dropped,
                // because only the server's effect is checked.
                codec.Start();
                std::string data;
                if (byByte)
                    for (char byte : c.server) codec.Receive(&byte, 1, data);
                else
                    codec.Receive(c.server.data(), c.server.size(), data);
                const std::string reply = codec.TakeReplies();
                const std::string how = byByte ? " (byte by byte)" : "";
                // Only a row starting with IAC IAC carries data, and that data is a single 0xFF.
                // Every other row must give no data.
                CORE_CHECK(c.server.rfind(Bytes({IAC, IAC}), 0) == 0 ? data == Bytes({0xFF}) : data.empty(),
                           Hex(data) + how);
                CORE_CHECK(codec.ComPortAccepted() == c.accepted, c.name + how);
                CORE_CHECK(codec.ComPortRefused() == c.refused, c.name + how);
                // Unwanted offers are declined, with DONT 1 for echo and WONT 24 for terminal
                // type. The server's binary DO and WILL need no reply because the codec has
                // already offered and asked.
                CORE_CHECK(reply == c.reply, "reply " + Hex(reply) + how);
            }
        });
    }

    core_check::AddCase("Telnet: a subnegotiation split across reads, data around it kept", [] {
        // These are two server answers (command plus 100): 101 for the baud rate, carrying 9600,
        // and 102 for the data size, carrying 8. The data bytes 'N' and 'I' sit around them.
        const std::string wire = Bytes({'N', IAC, SB, 44, 101, 0, 0, 0x25, 0x80, IAC, SE, 'I', IAC, SB,
                                        44, 102, 8, IAC, SE});
        for (std::size_t cut = 0; cut <= wire.size(); ++cut) {
            TelnetComPortCodec codec;
            codec.Start();
            std::string data;
            codec.Receive(wire.data(), cut, data);
            codec.Receive(wire.data() + cut, wire.size() - cut, data);
            // Answered holds one bit per answered command, so both bits must be set wherever the
            // cut falls.
            const std::uint32_t both = AnswerBit(ComPortCommand::SetBaudRate) | AnswerBit(ComPortCommand::SetDataSize);
            CORE_CHECK(data == "NI", "cut at " + std::to_string(cut) + ": " + Hex(data));
            CORE_CHECK(codec.Answered() == both && !codec.SettingRefused() && !codec.Failed(),
                       "cut at " + std::to_string(cut));
        }
    });
    core_check::AddCase("Telnet: the check of a quiet line asks the speed, and its answer is no data", [] {
        TelnetComPortCodec codec;
        const std::string wire = codec.LineCheck();
        // A SET-BAUDRATE of 0 asks the server for its current speed without changing it.
        CORE_CHECK(wire == Bytes({IAC, SB, 44, 1, 0, 0, 0, 0, IAC, SE}), Hex(wire));
        const std::string answer = Bytes({IAC, SB, 44, 101, 0, 0, 0x25, 0x80, IAC, SE});
        std::string data;
        codec.Receive(answer.data(), answer.size(), data);
        // An answer of 9600 agrees with the line settings, so it is neither a refusal nor a
        // failure.
        CORE_CHECK(data.empty() && !codec.SettingRefused() && !codec.Failed(), Hex(data));
    });
    core_check::AddCase("Telnet: a server that sets another speed refuses the line", [] {
        TelnetComPortCodec codec;
        // The answer carries 00 00 4B 00, which is 19200 rather than 9600.
        const std::string wire = Bytes({IAC, SB, 44, 101, 0, 0, 0x4B, 0x00, IAC, SE});
        std::string data;
        codec.Receive(wire.data(), wire.size(), data);
        CORE_CHECK(codec.SettingRefused(), "");
    });
}

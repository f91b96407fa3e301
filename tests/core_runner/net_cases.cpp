// Network port names, pins, the COM-PORT-OPTION commands and answers, and
// the words a busy server sends. The Telnet framing has its own file
// (telnet_cases.cpp), since it needs libtelnet.
#include "com_port_option.h"
#include "core_cases.h"
#include "core_check.h"
#include "net_address.h"
#include "server_text.h"

#include <string>
#include <vector>

using core_check::Hex;

namespace {

// Each row describes one network name. If ok is true, the fields give what must be parsed; if not,
// refusal gives the expected reason. Framing, host and port go unchecked on refusals, and refusal
// goes unchecked on success.
struct AddressCase {
    const char* name;
    std::string text;
    bool ok;
    NetFraming framing;
    bool tls;
    std::string host;
    int port;
    NetNameRefusal refusal;
};

using R = NetNameRefusal;
constexpr NetFraming kRaw = NetFraming::Raw;
constexpr NetFraming kTelnet = NetFraming::Rfc2217;

// Four labels of 63, 63, 63 and 61 characters with three dots give 63*3+61+3 = 253 characters, the
// longest host accepted. The row that adds an x reaches 254 and is refused as too long.
const std::string kLongHost253 = std::string(63, 'a') + "." + std::string(63, 'b') + "." +
                                 std::string(63, 'c') + "." + std::string(61, 'd');

std::vector<AddressCase> AddressCases() {
    // A port of 0, above 65535, or of seven digits is out of range. A sign or letters make it a
    // bad port, and text after valid digits is trailing text.
    return {
        {"raw IPv4", "tcp://127.0.0.1:7000", true, kRaw, false, "127.0.0.1", 7000, R::UnknownScheme},
        {"rfc2217 IPv6", "rfc2217://[::1]:2217", true, kTelnet, false, "::1", 2217, R::UnknownScheme},
        {"raw TLS name", "tcp+tls://site-3.example:443", true, kRaw, true, "site-3.example", 443, R::UnknownScheme},
        {"scheme in capitals, closing slash", "RFC2217+TLS://h:65535/", true, kTelnet, true, "h", 65535, R::UnknownScheme},
        {"host of 253", "tcp://" + kLongHost253 + ":1", true, kRaw, false, kLongHost253, 1, R::UnknownScheme},
        {"no port", "tcp://127.0.0.1", false, kRaw, false, "", 0, R::NoPort},
        {"empty port", "tcp://127.0.0.1:", false, kRaw, false, "", 0, R::NoPort},
        {"IPv6 no port", "tcp://[::1]", false, kRaw, false, "", 0, R::NoPort},
        {"port 0", "tcp://127.0.0.1:0", false, kRaw, false, "", 0, R::PortOutOfRange},
        {"port 65536", "tcp://127.0.0.1:65536", false, kRaw, false, "", 0, R::PortOutOfRange},
        {"port of 7 digits", "tcp://127.0.0.1:9999999", false, kRaw, false, "", 0, R::PortOutOfRange},
        {"port not a number", "tcp://h:abc", false, kRaw, false, "", 0, R::BadPort},
        {"negative port", "tcp://h:-1", false, kRaw, false, "", 0, R::BadPort},
        {"text after the port", "tcp://h:12ab", false, kRaw, false, "", 0, R::TrailingText},
        {"path after the port", "tcp://h:12/x", false, kRaw, false, "", 0, R::TrailingText},
        {"unknown scheme", "telnet://h:23", false, kRaw, false, "", 0, R::UnknownScheme},
        {"no scheme", "://h:23", false, kRaw, false, "", 0, R::UnknownScheme},
        {"user and password", "tcp://user:pw@h:1", false, kRaw, false, "", 0, R::Credentials},
        {"user only", "rfc2217://user@[::1]:1", false, kRaw, false, "", 0, R::Credentials},
        {"host of 254", "tcp://" + kLongHost253 + "x:1", false, kRaw, false, "", 0, R::HostTooLong},
        {"no host", "tcp://:7000", false, kRaw, false, "", 0, R::NoHost},
        {"empty brackets", "tcp://[]:7000", false, kRaw, false, "", 0, R::NoHost},
        {"unclosed bracket", "tcp://[::1:7000", false, kRaw, false, "", 0, R::BadHost},
        {"not an IPv6 literal", "tcp://[zz]:7000", false, kRaw, false, "", 0, R::BadHost},
        {"blank in the host", "tcp://ho st:7000", false, kRaw, false, "", 0, R::BadHost},
    };
}

struct PinCase {
    const char* name;
    std::string text;
    bool ok;
};

// 64 hex digits in both cases. Byte 0 is 00, byte 5 is 55, byte 16 is FF and byte 31 is 00: the
// bytes each accepted pin is checked against.
const std::string kPin64 = "00112233445566778899aabbccddeeffFFEEDDCCBBAA99887766554433221100";

// Puts a colon between each pair of hex digits, so "0011" becomes "00:11", with no colon at either
// end.
std::string WithColons(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2) out += (i ? ":" : "") + hex.substr(i, 2);
    return out;
}

// Builds a byte string from small integers, for payloads that hold NUL and other control bytes.
std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += char(v);
    return out;
}

void AddAddressCases() {
    for (const AddressCase& c : AddressCases()) {
        core_check::AddCase(std::string("network name: ") + c.name, [c] {
            // Every row, accepted or refused, must first be recognised as a network name, so any
            // refusal comes from parsing, not from the name test.
            CORE_CHECK(IsNetworkPortName(c.text), c.text);
            const NetAddressParse parsed = ParseNetAddress(c.text);
            // Compares only success or failure here; the refusal code is printed to show why an
            // expected success failed.
            CORE_CHECK(parsed.address.has_value() == c.ok,
                       c.text + ": refused as " + NetNameRefusalCode(parsed.refusal));
            if (!c.ok) {
                CORE_CHECK(parsed.refusal == c.refusal,
                           c.text + ": expected " + NetNameRefusalCode(c.refusal) + ", got " +
                               NetNameRefusalCode(parsed.refusal));
                return;
            }
            CORE_CHECK(parsed.address->framing == c.framing && parsed.address->tls == c.tls, c.text);
            CORE_CHECK(parsed.address->host == c.host, c.text + ": host " + parsed.address->host);
            CORE_CHECK(parsed.address->port == c.port, c.text + ": port " + std::to_string(parsed.address->port));
        });
    }
    // A device path, a bare Windows name, a relative path and a scheme without "//" must all stay
    // device names.
    core_check::AddCase("network name: device paths are not network names", [] {
        for (const char* name : {"/dev/ttyUSB0", "COM3", "ttyS0", "./link", "tcp:7000"})
            CORE_CHECK(!IsNetworkPortName(name), name);
    });
    core_check::AddCase("network name: a user and password are masked in what is shown", [] {
        // Everything before the last @ of the host part is masked, as the a@b@ row shows. An @
        // after the path, or a device path, leaves the text unchanged.
        CORE_CHECK(MaskNetCredentials("tcp://user:pw@h:1") == "tcp://***@h:1", "");
        CORE_CHECK(MaskNetCredentials("rfc2217+tls://a@b@[::1]:2") == "rfc2217+tls://***@[::1]:2", "");
        CORE_CHECK(MaskNetCredentials("tcp://h:1/x@y") == "tcp://h:1/x@y", "");
        CORE_CHECK(MaskNetCredentials("/dev/ttyUSB0") == "/dev/ttyUSB0", "");
    });
    core_check::AddCase("network name: an IPv6 host goes back in brackets", [] {
        const NetAddressParse parsed = ParseNetAddress("tcp://[::1]:5");
        // The parsed host is held without brackets, as the rfc2217 row shows; NetHostForName puts
        // them back.
        CORE_CHECK(parsed.address && NetHostForName(*parsed.address) == "[::1]", "");
    });

    // A pin is 32 bytes written as 64 hex digits, either plain or with a colon after every pair. A
    // 20-byte fingerprint of the same form is refused.
    const std::vector<PinCase> pins = {
        {"64 hex digits", kPin64, true},
        {"pairs with colons", WithColons(kPin64), true},
        {"63 digits", kPin64.substr(1), false},
        {"65 digits", kPin64 + "0", false},
        {"not hex", "g" + kPin64.substr(1), false},
        {"empty", "", false},
        {"a colon inside a pair", "0:0" + kPin64.substr(2), false},
        {"colons not at every pair", "00:1122" + kPin64.substr(6), false},
        {"a closing colon", WithColons(kPin64) + ":", false},
        {"a SHA-1 fingerprint", WithColons(kPin64.substr(0, 40)), false},
    };
    for (const PinCase& c : pins) {
        core_check::AddCase(std::string("TLS pin: ") + c.name, [c] {
            const auto pin = ParseSha256Pin(c.text);
            CORE_CHECK(pin.has_value() == c.ok, c.text);
            // Checks four bytes of kPin64 to show that upper- and lower-case digits both parse and
            // that byte order is kept.
            if (pin) CORE_CHECK((*pin)[0] == 0x00 && (*pin)[5] == 0x55 && (*pin)[16] == 0xFF && (*pin)[31] == 0x00,
                                Hex(std::string(pin->begin(), pin->end())));
        });
    }
}

void AddComPortOptionCases() {
    core_check::AddCase("COM-PORT-OPTION: the opening's commands", [] {
        std::string all;
        for (const ComPortSubnegotiation& sub : OpeningLineSettings()) all += sub.payload + "|";
        // Seven subnegotiation payloads in this order, each followed by | here. The first carries
        // 9600 as four bytes, most significant first.
        const std::string expected = Bytes({1, 0, 0, 0x25, 0x80}) + "|" + Bytes({2, 8}) + "|" +
                                     Bytes({3, 1}) + "|" + Bytes({4, 1}) + "|" + Bytes({5, 1}) + "|" +
                                     Bytes({5, 9}) + "|" + Bytes({5, 12}) + "|";
        CORE_CHECK(all == expected, Hex(all));
    });
    // Server answers here use command codes 101 to 105, a hundred above the client commands they
    // answer. A client command, the line-state notice and an empty payload do not parse.
    struct AnswerCase {
        const char* name;
        std::string payload;
        bool parsed;
        bool matches;
    };
    // 19200 and 7 data bits parse but differ from the opening, so they do not match. Even parity
    // also differs from the parity the opening asked for.
    const std::vector<AnswerCase> answers = {
        {"9600 taken", Bytes({101, 0, 0, 0x25, 0x80}), true, true},
        {"19200 instead", Bytes({101, 0, 0, 0x4B, 0x00}), true, false},
        {"8 data bits", Bytes({102, 8}), true, true},
        {"7 data bits", Bytes({102, 7}), true, false},
        {"even parity", Bytes({103, 3}), true, false},
        {"one stop bit", Bytes({104, 1}), true, true},
        {"control answer", Bytes({105, 12}), true, true},
        {"a client command", Bytes({1, 0, 0, 0x25, 0x80}), false, false},
        {"line state notice", Bytes({106, 0x60}), false, false},
        {"empty", "", false, false},
    };
    for (const AnswerCase& c : answers) {
        core_check::AddCase(std::string("COM-PORT-OPTION answer: ") + c.name, [c] {
            const auto answer = ParseComPortAnswer(c.payload);
            CORE_CHECK(answer.has_value() == c.parsed, Hex(c.payload));
            if (answer) CORE_CHECK(AnswerMatchesOpening(*answer) == c.matches, Hex(c.payload));
        });
    }
}

void AddServerTextCases() {
    struct TextCase {
        const char* name;
        std::string said;
        std::string shown;
    };
    // The over-long text: 100 characters are cut to 77 plus "...", which keeps the shown text at
    // 80.
    const std::string long100(100, 'x');
    // Control bytes and NUL become blanks, runs of blanks collapse to one and the ends are
    // trimmed. Each byte beyond ASCII becomes ?, so two Cyrillic letters of two bytes each give
    // four.
    const std::vector<TextCase> cases = {
        {"ser2net's words", "Port already in use\r\n", "Port already in use"},
        {"nothing", "", ""},
        {"only line ends", "\r\n\r\n", ""},
        {"a terminal escape and a bell", "\x1b[2J\aBusy\x1b]0;x\x07 now", "[2J Busy ]0;x now"},
        {"runs of blanks and tabs one blank", "  a \t\t b\x7f c  ", "a b c"},
        {"NUL inside", std::string("a\0b", 3), "a b"},
        {"bytes beyond ASCII", "\xd0\x97\xd0\xb0 ok", "???? ok"},
        {"80 characters kept whole", std::string(80, 'y'), std::string(80, 'y')},
        {"longer cut to 80 with dots", long100, std::string(77, 'x') + "..."},
        {"80 and a blank at the end kept whole", std::string(80, 'y') + "\r\n", std::string(80, 'y')},
    };
    for (const TextCase& c : cases) {
        core_check::AddCase(std::string("server text: ") + c.name, [c] {
            const std::string shown = ShownServerText(c.said);
            CORE_CHECK(shown == c.shown, "\"" + shown + "\"");
        });
    }
}

} // namespace

// Adds the three groups in order: addresses and pins, COM-PORT-OPTION, then server texts.
void AddNetCases() {
    AddAddressCases();
    AddComPortOptionCases();
    AddServerTextCases();
}

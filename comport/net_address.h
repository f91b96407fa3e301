// Port names that lead to a controller behind a serial device server:
// tcp://HOST:PORT (raw bytes), rfc2217://HOST:PORT (Telnet with the
// COM-PORT-OPTION), and tcp+tls:// and rfc2217+tls:// for the same over TLS.
// Plain C++: the CLI refuses a bad name before anything is sent, the serial
// layer parses the same way when it opens, and the Windows core build tests it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum class NetFraming { Raw, Rfc2217 };

struct NetAddress {
    NetFraming framing = NetFraming::Raw;
    bool tls = false;
    std::string host; // a name, an IPv4 literal, or an IPv6 literal without its brackets
    std::uint16_t port = 0;
};

// Why a name that looks like a network port is refused.
enum class NetNameRefusal {
    UnknownScheme, // not one of the four schemes
    Credentials,   // user or password before the host: never taken in a port name
    NoHost,
    BadHost,       // characters no host name or address has, or an unclosed [
    HostTooLong,   // over 253 characters
    NoPort,
    BadPort,       // not a decimal number
    PortOutOfRange, // 0 or over 65535
    TrailingText,  // a path, query or anything after the port
};

// True for a name with a scheme ("xxx://..."): such a name is never a device
// path, and goes through ParseNetAddress.
bool IsNetworkPortName(std::string_view name);

struct NetAddressParse {
    std::optional<NetAddress> address;
    NetNameRefusal refusal = NetNameRefusal::UnknownScheme; // when no address
};
NetAddressParse ParseNetAddress(std::string_view name);

// A stable English code for a refusal, for JSON records and traces.
const char* NetNameRefusalCode(NetNameRefusal refusal);

// The name with any user or password before the host masked ("tcp://***@h:1"),
// for every text that shows a refused name: such a name is never opened, and
// its secret goes nowhere.
std::string MaskNetCredentials(std::string_view name);

// The host as it goes back into a name: an IPv6 literal in brackets.
std::string NetHostForName(const NetAddress& address);

// A pinned certificate's SHA-256: 64 hexadecimal digits, optionally in pairs
// separated by colons as openssl prints them. nullopt for anything else.
std::optional<std::array<std::uint8_t, 32>> ParseSha256Pin(std::string_view text);

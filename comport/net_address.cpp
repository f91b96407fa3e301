/*
 * Parses network port names by hand. The scheme is looked up case-insensitively, credentials are
 * refused before the host is read, then either a bracketed IPv6 literal or a plain host is taken,
 * and last a decimal port. Parsing stops at the first fault found in that order, so a name with
 * both credentials and a bad port reports Credentials. Credentials are masked in names for
 * display, IPv6 hosts get their brackets back in names, and certificate pins are parsed.
 */
#include "net_address.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr std::size_t kMaxHostLength = 253;

struct Scheme {
    std::string_view name;
    NetFraming framing;
    bool tls;
};
constexpr Scheme kSchemes[] = {
    {"tcp", NetFraming::Raw, false},
    {"rfc2217", NetFraming::Rfc2217, false},
    {"tcp+tls", NetFraming::Raw, true},
    {"rfc2217+tls", NetFraming::Rfc2217, true},
};

bool IsHostNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

// Hex digits and colons, with dots for an IPv4 tail such as ::ffff:10.0.0.5.
bool IsIpv6Char(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
}

NetAddressParse Refuse(NetNameRefusal refusal) { return {std::nullopt, refusal}; }

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

bool IsNetworkPortName(std::string_view name) {
    return name.find("://") != std::string_view::npos;
}

NetAddressParse ParseNetAddress(std::string_view name) {
    const std::size_t mark = name.find("://");
    if (mark == std::string_view::npos) return Refuse(NetNameRefusal::UnknownScheme);
    std::string scheme(name.substr(0, mark));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    // The scheme names are distinct, so at most one of them matches.
    const Scheme* found = nullptr;
    for (const Scheme& s : kSchemes)
        if (s.name == scheme) found = &s;
    if (!found) return Refuse(NetNameRefusal::UnknownScheme);

    std::string_view rest = name.substr(mark + 3);
    // user:password@host would put a secret into traces and logs.
    const std::size_t end = rest.find_first_of("/?#");
    if (rest.substr(0, end).find('@') != std::string_view::npos)
        return Refuse(NetNameRefusal::Credentials);

    NetAddress address;
    address.framing = found->framing;
    address.tls = found->tls;
    std::string_view afterHost;
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos) return Refuse(NetNameRefusal::BadHost);
        const std::string_view literal = rest.substr(1, close - 1);
        if (literal.empty()) return Refuse(NetNameRefusal::NoHost);
        if (literal.find(':') == std::string_view::npos ||
            !std::all_of(literal.begin(), literal.end(), IsIpv6Char))
            return Refuse(NetNameRefusal::BadHost);
        address.host = std::string(literal);
        afterHost = rest.substr(close + 1);
    } else {
        // The host runs up to the first ':', '/', '?' or '#', so that whatever follows it is
        // judged below.
        const std::size_t colon = rest.find_first_of(":/?#");
        const std::string_view host = rest.substr(0, colon);
        if (host.empty()) return Refuse(NetNameRefusal::NoHost);
        if (host.size() > kMaxHostLength) return Refuse(NetNameRefusal::HostTooLong);
        if (!std::all_of(host.begin(), host.end(), IsHostNameChar))
            return Refuse(NetNameRefusal::BadHost);
        address.host = std::string(host);
        afterHost = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon);
    }
    if (afterHost.empty() || afterHost.front() != ':') {
        if (!afterHost.empty() && afterHost != "/") return Refuse(NetNameRefusal::TrailingText);
        return Refuse(NetNameRefusal::NoPort);
    }
    std::string_view digits = afterHost.substr(1);
    // A single closing slash is how such names are often pasted; more is not.
    if (!digits.empty() && digits.back() == '/') digits.remove_suffix(1);
    if (digits.empty()) return Refuse(NetNameRefusal::NoPort);
    const std::size_t numberEnd = digits.find_first_not_of("0123456789");
    // numberEnd is 0 when the first character is not a digit: ":x" is BadPort, while ":80x" is
    // TrailingText.
    if (numberEnd == 0) return Refuse(NetNameRefusal::BadPort);
    if (numberEnd != std::string_view::npos) return Refuse(NetNameRefusal::TrailingText);
    // More than five digits is refused before the sum, which keeps value well within unsigned
    // long. Leading zeros count toward the five, so ":000080" is out of range.
    if (digits.size() > 5) return Refuse(NetNameRefusal::PortOutOfRange);
    unsigned long value = 0;
    for (char c : digits) value = value * 10 + unsigned(c - '0');
    if (value == 0 || value > 65535) return Refuse(NetNameRefusal::PortOutOfRange);
    address.port = std::uint16_t(value);
    return {address, NetNameRefusal::UnknownScheme};
}

// The return after the switch covers a value outside the enumerators.
const char* NetNameRefusalCode(NetNameRefusal refusal) {
    switch (refusal) {
    case NetNameRefusal::UnknownScheme: return "unknown_scheme";
    case NetNameRefusal::Credentials: return "credentials_in_name";
    case NetNameRefusal::NoHost: return "no_host";
    case NetNameRefusal::BadHost: return "bad_host";
    case NetNameRefusal::HostTooLong: return "host_too_long";
    case NetNameRefusal::NoPort: return "no_port";
    case NetNameRefusal::BadPort: return "bad_port";
    case NetNameRefusal::PortOutOfRange: return "port_out_of_range";
    case NetNameRefusal::TrailingText: return "trailing_text";
    }
    return "bad_name";
}

std::string MaskNetCredentials(std::string_view name) {
    const std::size_t mark = name.find("://");
    if (mark == std::string_view::npos) return std::string(name);
    const std::size_t start = mark + 3;
    const std::size_t end = name.find_first_of("/?#", start);
    const std::size_t at = name.substr(0, end).rfind('@');
    if (at == std::string_view::npos || at < start) return std::string(name);
    return std::string(name.substr(0, start)) + "***" + std::string(name.substr(at));
}

// Only an IPv6 literal can hold a colon once ParseNetAddress has split off the port, so "::1" goes
// back as "[::1]".
std::string NetHostForName(const NetAddress& address) {
    if (address.host.find(':') != std::string::npos) return "[" + address.host + "]";
    return address.host;
}

// digits counts hex digits, two to a byte, each shifted into pin[digits / 2]. When any colon is
// present, a colon must follow a whole pair and come before a digit, and each pair after the first
// must start right after a colon. So "AB:CD:..." passes, while "ABCD:EF..." and "A:B..." fail.
std::optional<std::array<std::uint8_t, 32>> ParseSha256Pin(std::string_view text) {
    std::array<std::uint8_t, 32> pin{};
    std::size_t digits = 0;
    const bool colons = text.find(':') != std::string_view::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ':') {
            // Colons only between pairs: "AB:CD:...".
            if (!colons || digits == 0 || digits % 2 != 0 || i + 1 == text.size() || text[i + 1] == ':')
                return std::nullopt;
            continue;
        }
        const int value = HexValue(c);
        // A 65th digit is refused before it could be written past the end of pin.
        if (value < 0 || digits >= 64) return std::nullopt;
        if (colons && digits % 2 == 0 && digits > 0 && text[i - 1] != ':') return std::nullopt;
        pin[digits / 2] = std::uint8_t(pin[digits / 2] << 4 | value);
        ++digits;
    }
    if (digits != 64) return std::nullopt;
    return pin;
}

#include "hex_codec.h"

namespace {
int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
} // namespace

ByteString HexToBytes(std::string_view text) {
    if (text.empty()) return {};
    std::string upper;
    upper.reserve(text.size() + 1);
    if (text.size() % 2 != 0) upper.push_back('0');
    for (char c : text) upper.push_back((c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c);
    for (char c : upper)
        if (digitValue(c) < 0) throw ENotHexValue();
    ByteString out;
    out.reserve(upper.size() / 2);
    for (std::size_t i = 0; i < upper.size(); i += 2)
        out.push_back(char(digitValue(upper[i]) * 16 + digitValue(upper[i + 1])));
    return out;
}

std::string BytesToHex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0x0F]);
    }
    return out;
}

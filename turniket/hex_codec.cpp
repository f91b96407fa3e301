/*
 * Converts between hexadecimal text and raw bytes, validating every character before any byte is
 * produced.
 */
#include "hex_codec.h"

#include "hex_digits.h"

ByteString HexToBytes(std::string_view text) {
    if (text.empty()) return {};
    std::string upper;
    upper.reserve(text.size() + 1);
    // Padding happens before pairing: "ABC" becomes "0ABC", giving the bytes 0x0A and 0xBC.
    if (text.size() % 2 != 0) upper.push_back('0');
    for (char c : text) upper.push_back((c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c);
    for (char c : upper)
        if (hex_digits::Value(c) < 0) throw ENotHexValue();
    ByteString out;
    out.reserve(upper.size() / 2);
    for (std::size_t i = 0; i < upper.size(); i += 2)
        out.push_back(char(hex_digits::PairValue(upper[i], upper[i + 1])));
    return out;
}

std::string BytesToHex(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        out.push_back(hex_digits::High(b));
        out.push_back(hex_digits::Low(b));
    }
    return out;
}

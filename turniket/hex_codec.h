// Hexadecimal text <-> byte string, as the link writes its direction commands
// and card numbers.
#pragma once

#include "turniket_types.h"

#include <stdexcept>
#include <string_view>

class ENotHexValue : public std::runtime_error {
public:
    ENotHexValue() : std::runtime_error("Not HEX value") {}
};

// Upper-cases ASCII letters, pads an odd text with a leading "0", and turns each
// pair into one byte. Throws ENotHexValue before producing anything if a
// character is not a hex digit. An empty text gives an empty result.
ByteString HexToBytes(std::string_view text);

// Two upper-case hex digits per byte, high nibble first.
std::string BytesToHex(std::string_view bytes);

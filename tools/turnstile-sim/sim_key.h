// The MIFARE key as the controller receives it: each key nibble n travels as
// the byte (15 - n) * 16 + n, high nibble of a key byte first. The key is a
// secret: the simulator shows only its fingerprint.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

using MifareKey = std::array<std::uint8_t, 6>;

// True for a byte whose high nibble is the ones' complement of its low nibble.
bool IsKeyNibbleByte(unsigned char b);

// Decodes the 12 key bytes of a key write (the caller has checked each byte).
MifareKey DecodeKeyBlock(std::string_view twelveBytes);

// Four upper-case hex digits: the CRC-16 of the six key bytes. Enough to tell
// two keys apart in a log without showing either.
std::string KeyFingerprint(const MifareKey& key);

// The 16-byte key file: synchro N1 and N2 (least significant byte first), the
// MIFARE key encrypted with one gamma block, and the CRC-16 of the encrypted key
// (low byte first). The last two bytes go through the gamma too and are dropped.
//
//   offset 0   N1     4 bytes
//   offset 4   N2     4 bytes
//   offset 8   key    6 bytes, encrypted
//   offset 14  CRC-16 of bytes 8..13, low then high
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "held_key.h"
#include "key_settings.h"

inline constexpr std::size_t kKeyFileSize = 16;
inline constexpr std::size_t kMifareKeySize = 6;

using MifareKey = std::array<std::uint8_t, kMifareKeySize>;
using KeyFileBytes = std::array<std::uint8_t, kKeyFileSize>;

// Why a key file is refused; the words are in key_texts.h.
enum class KeyFileStatus { Ok, BadFormat, BadCrc };

struct KeyFileResult {
    KeyFileStatus status = KeyFileStatus::BadFormat;
    HeldKey heldKey;  // on Ok: 12 upper-case hex digits, key byte 0 first
};

// Checks and decrypts a key file's whole contents.
KeyFileResult ReadKeyFile(std::string_view fileBytes, const KeySettings& settings);

// The file that ReadKeyFile turns back into plainKey (for the key-file tool).
KeyFileBytes MakeKeyFile(std::uint32_t N1, std::uint32_t N2, const MifareKey& plainKey,
                         const KeySettings& settings);

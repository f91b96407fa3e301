// What the link puts on the wire for each command. No framing is added: the
// controller takes three ASCII characters (or the 17-byte key write).
#pragma once

#include "turniket_types.h"

#include <array>
#include <cstdint>
#include <string_view>

enum class DirectionCommand {
    SingleEntry,
    SingleExit,
    PermanentEntry,
    PermanentExit,
    CloseEntry,
    CloseExit,
    CardEntry,
    CardExit,
};

// The command's hex text for the given direction setting ("413230" is A20).
std::string_view DirectionCommandHex(DirectionCommand cmd, TInversStatus invers);

// Fixed commands, the same under either direction setting.
namespace wire {
inline constexpr std::string_view EraseMarks = "SAV";
inline constexpr std::string_view LockTurniket = "ALO";
inline constexpr std::string_view UnlockTurniket = "AUN";
inline constexpr std::string_view OpenGate1 = "AO1";
inline constexpr std::string_view CloseGate1 = "AZ1";
inline constexpr std::string_view OpenGate2 = "AO2";
inline constexpr std::string_view CloseGate2 = "AZ2";
inline constexpr std::string_view RequestMode = "ARM";
inline constexpr std::string_view RequestVersion = "AVR";
inline constexpr std::string_view PollTurniket = "TUR";

// The key write: a 3-byte block, then "KM", then the 12 key bytes.
inline constexpr std::array<std::uint8_t, 3> KeyWriteHead = {0x41, 0x11, 0x40};
inline constexpr std::string_view KeyWriteTag = "KM";
} // namespace wire

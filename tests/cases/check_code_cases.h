// Known answers of the two check codes, for the Qt tests and the Qt-free
// runner alike: CRC-8 of the card blocks, CRC-16/X-25 of key files and loader
// blocks.
#pragma once

#include <cstdint>
#include <string_view>

namespace test_cases {

struct CheckCodeCase {
    const char* name;
    std::string_view input;
    std::uint32_t code;
};

inline constexpr CheckCodeCase kCrc8Cases[] = {
    {"123456789", "123456789", 0x0B},
    {"abc", "abc", 0x90},
    {"no bytes", "", 0xFF},
};

// The code as a number; the file and the block carry it low byte first.
inline constexpr CheckCodeCase kCrc16Cases[] = {
    {"digits 1 to 9", "123456789", 0x906E},
    {"abc", "abc", 0x9E25},
    {"one zero byte", std::string_view("\0", 1), 0xF078},
};

} // namespace test_cases

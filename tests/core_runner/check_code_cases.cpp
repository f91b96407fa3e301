// CRC-8 and CRC-16 known answers, from the table the Qt tests read too.
#include "check_code_cases.h"
#include "core_cases.h"
#include "core_check.h"
#include "crc16.h"
#include "crc8.h"
#include "key_crc16.h"

#include <string>

using core_check::Hex;
using core_check::Hex32;

namespace {
// Gives the string's bytes to the check-code functions without copying; the pointer is valid only
// while the viewed text lives.
const std::uint8_t* U8(std::string_view s) {
    return reinterpret_cast<const std::uint8_t*>(s.data());
}
} // namespace

void AddCheckCodeCases() {
    for (const test_cases::CheckCodeCase& c : test_cases::kCrc8Cases) {
        // One named case per table row; the row is captured by value, since the lambda runs after
        // the loop has ended.
        core_check::AddCase(std::string("CRC-8 ") + c.name, [c] {
            const std::uint32_t actual = Crc8(U8(c.input), c.input.size());
            CORE_CHECK(actual == c.code, "input " + Hex(c.input) + ": expected " + Hex32(c.code) +
                                             ", got " + Hex32(actual));
        });
    }
    for (const test_cases::CheckCodeCase& c : test_cases::kCrc16Cases) {
        core_check::AddCase(std::string("CRC-16 ") + c.name, [c] {
            // CalcCrc16 updates the two code bytes in place, so they carry its starting value in.
            std::uint8_t low = 0x55;
            std::uint8_t high = 0x55;
            CalcCrc16(U8(c.input), std::int32_t(c.input.size()), low, high);
            // Low byte in bits 0–7 and high byte in bits 8–15, the layout the check compares with
            // c.code.
            const std::uint32_t actual = std::uint32_t(low) | std::uint32_t(high) << 8;
            CORE_CHECK(actual == c.code, "input " + Hex(c.input) + ": expected " + Hex32(c.code) +
                                             ", got " + Hex32(actual));
            // The same block followed by its code passes the check.
            const std::string block = std::string(c.input) + char(low) + char(high);
            // CheckCrc16 takes the data length as one byte, so inputs over 255 bytes skip this
            // half of the case.
            CORE_CHECK(c.input.size() > 255 || CheckCrc16(U8(block), std::uint8_t(c.input.size())),
                       "block " + Hex(block));
        });
    }
}

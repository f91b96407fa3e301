// Wire texts of the boot-loader dialogue. Each is written whole, with no line
// end or separator; "GA", "CR" and "D" are followed by their payload in a write
// of its own.
#pragma once

#include <string_view>

namespace loader_msg {

// Sent by us.
constexpr std::string_view kStart = "ASP";      // ask the boot loader to start
constexpr std::string_view kHead = "GA";        // + 10-byte head + CRC-16 (low, high)
constexpr std::string_view kCheck = "CR";       // + bytes 266, 267 of the block
constexpr std::string_view kData = "D";         // + bytes 10..265 of the block
constexpr std::string_view kEnd = "SPE";        // after the last block

// Answers of the boot loader, in the order they are compared.
constexpr std::string_view kReady = "SPM";      // ready: send the first head
constexpr std::string_view kApplied = "APL";
constexpr std::string_view kHeadBad = "NC";     // head CRC wrong
constexpr std::string_view kHeadOk = "OK";      // send check and data
constexpr std::string_view kDataBad = "ND";     // data check wrong
constexpr std::string_view kWriteBad = "NW";    // programming failed
constexpr std::string_view kWritten = "OW";     // block programmed

} // namespace loader_msg

// Small text helpers of the simulator's console and log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Bytes as a log shows them: printable ASCII as it is, anything else as \xHH;
// a long run is cut after its first bytes and its length is given.
std::string ShowBytes(std::string_view bytes);

// A decimal number, or a hexadecimal one written with 0x; nullopt when the text
// is not a number or is above max.
std::optional<std::uint64_t> ParseNumber(std::string_view text, std::uint64_t max);

// Splits a line into words separated by blanks.
std::vector<std::string> SplitWords(std::string_view line);

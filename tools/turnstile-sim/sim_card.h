// The frames a reader sends when a card is presented: "D1", up to three data
// frames carrying the card's marks (each block guarded by a CRC-8), the end
// frame, and the 24-byte "POS" card report.
#pragma once

#include "turniket_types.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

using CardMark = std::array<std::uint8_t, 5>;

inline constexpr std::size_t kMaxCardMarks = 13;

// A data block sent with a wrong CRC-8, to show how a damaged read is handled.
enum class CardBadBlock { None, D2, D3, D4A, D4B, D4C };

struct SimCard {
    char reader = '1';              // direction digit of the reader, sent in "POS"
    std::uint32_t number = 0;       // card number, bytes 21-24 of "POS"
    std::uint16_t shortNumber = 0;  // bytes 8-9 of "POS"
    std::uint8_t status = 0;        // byte 10 of "POS"
    std::uint8_t sessionId = 0;     // second byte of the card data
    std::vector<CardMark> marks;    // at most 13
    // The mark-count byte as sent; by default the number of marks. A larger
    // count also sends the data frames it implies (with zero marks).
    std::optional<std::uint8_t> markCountByte;
    CardBadBlock badBlock = CardBadBlock::None;
};

// The card data as the frames carry it: mark count, SessionID, then 13 marks
// of 5 bytes (unused marks zero). 67 bytes.
ByteString CardDataBytes(const SimCard& card);

// Number of data frames (0 to 3) sent for the card.
int CardDataFrameCount(const SimCard& card);

// The whole dialogue, one frame per element, in sending order.
std::vector<ByteString> CardDialogueFrames(const SimCard& card);

// The 24-byte card report.
ByteString CardReport(const SimCard& card);

/*
 * Builds the byte frames that a reader sends for a presented card. CardDataBytes lays out 67 bytes
 * of card data, and CardDataFrameCount decides how many data frames carry them. CardDialogueFrames
 * cuts that data into blocks at fixed offsets, each guarded by a CRC-8, then adds the end frame
 * and the CardReport frame. The frame count is set by whichever needs the most: the marks present,
 * a larger mark-count byte, or the damaged block asked for.
 */
#include "sim_card.h"

#include "crc8.h"

#include <algorithm>

namespace {
constexpr std::size_t kMarkSize = 5;
// One mark-count byte, one SessionID byte, then 13 marks of 5 bytes each: 2 + 65 = 67.
constexpr std::size_t kDataSize = 2 + kMaxCardMarks * kMarkSize; // 67

// One data block followed by its CRC-8, which is spoilt when asked.
void AppendBlock(ByteString& frame, const ByteString& data, std::size_t from, std::size_t count,
                 bool spoil) {
    const ByteString block = data.substr(from, count);
    std::uint8_t crc = Crc8(reinterpret_cast<const std::uint8_t*>(block.data()), block.size());
    // XOR with 0xFF always changes the CRC, so a spoilt block never passes by chance.
    if (spoil) crc ^= 0xFF;
    frame += block;
    frame.push_back(static_cast<char>(crc));
}

int FramesForMarks(std::size_t marks) {
    if (marks == 0) return 0;
    if (marks == 1) return 1;  // D2 holds mark 1
    if (marks <= 4) return 2;  // D3 holds marks 2 to 4
    return 3;                  // D4 holds marks 5 to 13
}

int FramesForBadBlock(CardBadBlock bad) {
    switch (bad) {
    case CardBadBlock::None: return 0;
    case CardBadBlock::D2: return 1;
    case CardBadBlock::D3: return 2;
    // D4A, D4B and D4C all sit in the third data frame.
    default: return 3;
    }
}
} // namespace

ByteString CardDataBytes(const SimCard& card) {
    ByteString data(kDataSize, '\0');
    data[0] = static_cast<char>(card.markCountByte.value_or(static_cast<std::uint8_t>(card.marks.size())));
    data[1] = static_cast<char>(card.sessionId);
    // Marks past the thirteenth are not copied.
    const std::size_t marks = std::min(card.marks.size(), kMaxCardMarks);
    for (std::size_t k = 0; k < marks; ++k)
        std::copy(card.marks[k].begin(), card.marks[k].end(), data.begin() + 2 + k * kMarkSize);
    return data;
}

int CardDataFrameCount(const SimCard& card) {
    std::size_t marks = card.marks.size();
    // A mark-count byte larger than the marks present raises the frame count. For example, 1 mark
    // with count=5 gives three frames, with the missing marks sent as zeros.
    if (card.markCountByte) marks = std::max<std::size_t>(marks, *card.markCountByte);
    marks = std::min(marks, kMaxCardMarks);
    // A bad block forces its frame to be sent: with no marks and bad=D4B, three frames still go
    // out.
    return std::max(FramesForMarks(marks), FramesForBadBlock(card.badBlock));
}

ByteString CardReport(const SimCard& card) {
    ByteString report = "POS";
    report.push_back(card.reader);
    ByteString middle(16, '\0'); // frame bytes 5 to 20
    middle[3] = static_cast<char>(card.shortNumber & 0xFF); // byte 8
    middle[4] = static_cast<char>(card.shortNumber >> 8);   // byte 9
    middle[5] = static_cast<char>(card.status);              // byte 10
    report += middle;
    // The card number goes out low byte first as bytes 21 to 24, so the report is 3 + 1 + 16 + 4 =
    // 24 bytes.
    for (int shift = 0; shift < 32; shift += 8)
        report.push_back(static_cast<char>((card.number >> shift) & 0xFF));
    return report;
}

std::vector<ByteString> CardDialogueFrames(const SimCard& card) {
    const ByteString data = CardDataBytes(card);
    const int frames = CardDataFrameCount(card);
    const CardBadBlock bad = card.badBlock;

    std::vector<ByteString> out{"D1"};
    if (frames >= 1) {
        ByteString d2 = "D2";
        // D2 carries bytes 0-6 (count, SessionID, mark 1), D3 carries bytes 7-21 (marks 2-4), and
        // D4 carries three 15-byte blocks of three marks each, up to byte 66.
        AppendBlock(d2, data, 0, 7, bad == CardBadBlock::D2);
        out.push_back(d2);
    }
    if (frames >= 2) {
        ByteString d3 = "D3";
        AppendBlock(d3, data, 7, 15, bad == CardBadBlock::D3);
        out.push_back(d3);
    }
    if (frames >= 3) {
        ByteString d4 = "D4";
        AppendBlock(d4, data, 22, 15, bad == CardBadBlock::D4A);
        AppendBlock(d4, data, 37, 15, bad == CardBadBlock::D4B);
        AppendBlock(d4, data, 52, 15, bad == CardBadBlock::D4C);
        out.push_back(d4);
    }
    // The end frame's digit is one more than the number of data frames: two data frames give "O3".
    out.push_back(ByteString("O") + static_cast<char>('1' + frames));
    out.push_back(CardReport(card));
    return out;
}

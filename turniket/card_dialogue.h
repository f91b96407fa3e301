// The card-data dialogue: "D1", up to three data frames (D2, D3, D4), an end
// frame ("O1".."O4"), then the 24-character card report "POS". The controller
// sends the card's marks in the data frames; the card report closes the read.
// The caller (ReportParser) decides when a frame is tested and empties its
// receive buffer when a frame is taken.
#pragma once

#include "turniket_types.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// 90 bytes: [0] mark count, [1] the byte handed on as SessionID, [2..66] up to
// 13 marks of 5 bytes, the rest unused. One store per link, so that links on
// several ports never mix their cards; it keeps its content from one dialogue
// to the next.
inline constexpr std::size_t kCardStoreSize = 90;
using CardStoreBytes = std::array<std::uint8_t, kCardStoreSize>;

class CardDialogue {
public:
    static constexpr int kMaxMarks = 13;
    static constexpr std::size_t kMarkSize = 5;

    // Frame lengths as they stand in the receive buffer.
    static constexpr std::size_t kControlFrameLen = 2;
    static constexpr std::size_t kD2FrameLen = 10;
    static constexpr std::size_t kD3FrameLen = 18;
    static constexpr std::size_t kD4FrameLen = 50;
    static constexpr std::size_t kCardReportLen = 24;

    // 0: waiting for D2 or "O1"; 1: D2 taken; 2: D3 taken; 3: D4 taken;
    // 4: data complete, waiting for the card report.
    std::uint8_t CardStage() const { return cardStage_; }
    // A data block failed its CRC-8; cleared only by "D1".
    bool DataErrorFlag() const { return dataErrorFlag_; }
    TReadDataStatus ReadDataStatus() const { return readDataStatus_; }

    // This link's store (initially the ASCII digits 0..9, nine times).
    const CardStoreBytes& CardStore() const { return cardStore_; }

    // Whether the Take* call for this buffer would take it; changes nothing.
    bool WouldTakeControlFrame(std::string_view frame) const;
    bool WouldTakeDataFrame(std::string_view frame) const;
    bool WouldTakeCardReport(std::string_view report) const;

    // A 2-character buffer: "D1" at any stage, "O1".."O4" at stages 0..3.
    // True when the frame was taken.
    bool TakeControlFrame(std::string_view frame);

    // A 10/18/50-character buffer beginning with "D2"/"D3"/"D4" at stage 0/1/2.
    // A CRC mismatch never rejects the frame: the payload is stored and only
    // DataErrorFlag remembers it. True when the frame was taken.
    bool TakeDataFrame(std::string_view frame);

    // A 24-character buffer beginning with "POS" at stage 4: stores
    // ReadDataStatus and fills `args` for the CardData event. The stage stays
    // 4, so a repeated report without "D1" gives the same marks again.
    // `args` is reused by the caller so that its buffers keep their capacity.
    bool TakeCardReport(std::string_view report, TInversStatus invers, TCardDataArgs& args);

private:
    static CardStoreBytes initialStore();
    // Checks `len` payload bytes at frame[from] against the CRC byte after
    // them and copies the payload to the store at `storeAt`. Returns whether
    // the CRC held.
    bool takeBlock(std::string_view frame, std::size_t from, std::size_t len, std::size_t storeAt);

    CardStoreBytes cardStore_ = initialStore();
    std::uint8_t cardStage_ = 0;
    bool dataErrorFlag_ = false;
    TReadDataStatus readDataStatus_ = rdsUnknown;
};

/*
 * Walks one card read through stages 0 to 4: "D1" resets, data frames copy CRC-checked blocks into
 * cardStore_, an end frame "O1".."O4" marks the data complete, and the "POS" report turns the
 * store into TCardDataArgs. Each Would* call repeats the stage and length checks of its Take* call
 * without changing state. The store and the direction persist between reads; only cardStage_ and
 * the error flag are reset, by "D1".
 */
#include "card_dialogue.h"

#include "crc8.h"
#include "hex_codec.h"

#include <algorithm>

namespace {

// Store offsets (from 0) of what the frames deliver.
constexpr std::size_t kMarkCountAt = 0;
constexpr std::size_t kSessionAt = 1;
constexpr std::size_t kMarksAt = 2;

// Block B holds marks 8..10, block C marks 11..13: their CRC counts only when
// the card has marks there.
constexpr std::uint8_t kBlockBFromCount = 7;
constexpr std::uint8_t kBlockCFromCount = 10;

const std::uint8_t* bytes(std::string_view s) {
    return reinterpret_cast<const std::uint8_t*>(s.data());
}

} // namespace

CardStoreBytes CardDialogue::initialStore() {
    CardStoreBytes s{};
    // i % 10 repeats the digits '0'..'9' across all 90 bytes.
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = std::uint8_t('0' + i % 10);
    return s;
}

bool CardDialogue::takeBlock(std::string_view frame, std::size_t from, std::size_t len, std::size_t storeAt) {
    // CheckCrc8 reads len + 1 bytes: the CRC sits right after the payload, at frame[from + len].
    const bool ok = CheckCrc8(bytes(frame) + from, std::uint8_t(len));
    // The payload is copied even when the CRC fails.
    std::copy_n(bytes(frame) + from, len, cardStore_.begin() + storeAt);
    return ok;
}

bool CardDialogue::WouldTakeControlFrame(std::string_view frame) const {
    if (frame.size() != kControlFrameLen) return false;
    if (frame == "D1") return true;
    // The digit of "O" must be the stage plus one: "O1" at stage 0, "O3" at stage 2.
    return frame[0] == 'O' && frame[1] >= '1' && frame[1] <= '4' && cardStage_ == frame[1] - '1';
}

bool CardDialogue::WouldTakeDataFrame(std::string_view frame) const {
    if (frame.size() < 2 || frame[0] != 'D') return false;
    return (frame[1] == '2' && cardStage_ == 0 && frame.size() == kD2FrameLen) ||
           (frame[1] == '3' && cardStage_ == 1 && frame.size() == kD3FrameLen) ||
           (frame[1] == '4' && cardStage_ == 2 && frame.size() == kD4FrameLen);
}

bool CardDialogue::WouldTakeCardReport(std::string_view report) const {
    return cardStage_ == 4 && report.size() == kCardReportLen && report.substr(0, 3) == "POS";
}

bool CardDialogue::TakeControlFrame(std::string_view frame) {
    if (frame.size() != kControlFrameLen) return false;
    if (frame == "D1") {
        dataErrorFlag_ = false;
        cardStage_ = 0;
        return true;
    }
    if (frame[0] != 'O') return false;
    switch (frame[1]) {
    case '1':
        if (cardStage_ != 0) return false;
        // "O1" ends a read with no data frames, so the stored count is zeroed and the report gives
        // no marks.
        cardStore_[kMarkCountAt] = 0; // no data frames: no marks
        break;
    case '2':
        if (cardStage_ != 1) return false;
        break;
    case '3':
        if (cardStage_ != 2) return false;
        break;
    case '4':
        if (cardStage_ != 3) return false;
        break;
    default:
        return false;
    }
    cardStage_ = 4;
    return true;
}

bool CardDialogue::TakeDataFrame(std::string_view frame) {
    if (frame.size() < 2 || frame[0] != 'D') return false;
    const char tag = frame[1];
    if (tag == '2' && cardStage_ == 0 && frame.size() == kD2FrameLen) {
        // D2 is "D2", 7 payload bytes and a CRC; store 0..6 gets the count, the session byte and
        // mark 1.
        if (!takeBlock(frame, 2, 7, 0)) dataErrorFlag_ = true;
        cardStage_ = 1;
        return true;
    }
    if (tag == '3' && cardStage_ == 1 && frame.size() == kD3FrameLen) {
        // D3's 15 bytes go to store 7..21, marks 2 to 4.
        if (!takeBlock(frame, 2, 15, 7)) dataErrorFlag_ = true;
        cardStage_ = 2;
        return true;
    }
    if (tag == '4' && cardStage_ == 2 && frame.size() == kD4FrameLen) {
        // D4 holds three 15-byte blocks with CRCs at 2, 18 and 34: store 22..36 (marks 5 to 7),
        // 37..51 (block B) and 52..66 (block C).
        if (!takeBlock(frame, 2, 15, 22)) dataErrorFlag_ = true;
        // The count as stored by D2, before any limit.
        const std::uint8_t count = cardStore_[kMarkCountAt];
        // A bad block B counts only when the card has a mark 8: a count of 7 ignores it, a count
        // of 8 sets the flag.
        if (!takeBlock(frame, 18, 15, 37) && count > kBlockBFromCount) dataErrorFlag_ = true;
        if (!takeBlock(frame, 34, 15, 52) && count > kBlockCFromCount) dataErrorFlag_ = true;
        cardStage_ = 3;
        return true;
    }
    return false;
}

bool CardDialogue::TakeCardReport(std::string_view report, TInversStatus invers,
                                  TCardDataArgs& args) {
    if (cardStage_ != 4 || report.size() != kCardReportLen || report.substr(0, 3) != "POS")
        return false;

    // Direction digit 1 is the entry unless the link is inverted; any other
    // digit keeps the previous direction.
    if (report[3] == '1')
        readDataStatus_ = invers == isNotInvers ? rdsRxDataIn : rdsRxDataOut;
    else if (report[3] == '2')
        readDataStatus_ = invers == isNotInvers ? rdsRxDataOut : rdsRxDataIn;

    const std::uint8_t* r = bytes(report);
    // The card number arrives least significant byte first; it is shown most
    // significant first.
    const char number[4] = {char(r[23]), char(r[22]), char(r[21]), char(r[20])};
    args.ReadDataStatus = readDataStatus_;
    args.DirectionDigit = report[3];
    args.CardId = BytesToHex(std::string_view(number, 4));
    // Two bytes, low first: r[7] = 0x34, r[8] = 0x12 gives 0x1234.
    args.IntCardId = r[7] + 256 * r[8];
    args.Status_Card = r[9];
    args.fDataError = dataErrorFlag_;

    int n = cardStore_[kMarkCountAt];
    // The limit keeps Marks within store bytes 2..66: 2 + 13 * 5 = 67.
    if (n > kMaxMarks) n = kMaxMarks;
    // A read with no marks zeroes the stored session byte, which stays zero until a data frame
    // writes it again.
    if (n == 0) cardStore_[kSessionAt] = 0;
    args.MarkCnt = n;
    args.SessionID = cardStore_[kSessionAt];
    args.Marks.assign(reinterpret_cast<const char*>(cardStore_.data() + kMarksAt),
                      kMarkSize * std::size_t(n));
    return true;
}

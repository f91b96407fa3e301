// A second, deliberately plain reading of the controller's report stream and
// card-data dialogue: string comparisons in the documented order, no tables
// sorted by key, no shortcuts. fuzz_report_parser runs it beside ReportParser
// and requires the same events, statuses, buffer and card store after every
// character.
#pragma once

#include "check_codes.h"
#include "turniket_types.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fuzz {

enum class EventKind { Proxod, Reader, Send, Version, Turniket, Card };

struct ExpectedEvent {
    EventKind kind;
    int value = 0;      // the status for Proxod, Reader, Send, Turniket
    std::string ver;    // Version
    TCardDataArgs card; // Card
};

// Holds the receive buffer, the last reported statuses, the data-frame stage and a 90-byte card
// store. Step is the only public way they change, one character at a time. The accessors expose
// them for comparison after each step.
class ReferenceLink {
public:
    using Store = std::array<std::uint8_t, 90>;

    ReferenceLink(TInversStatus invers, const Store& store) : invers_(invers), store_(store) {}

    // One character step; the event the link must raise (if its handler is
    // assigned), or none.
    std::optional<ExpectedEvent> Step(std::optional<char> ch) {
        // A step with no character adds nothing but still runs every test on the buffer as it
        // stands.
        if (ch) buf_.push_back(*ch);
        std::optional<ExpectedEvent> event = RunTests();
        // The cap is applied after the tests. So a 91st character is tested once, with nothing
        // able to match at that length, before the whole buffer is dropped.
        if (buf_.size() > 90) buf_.clear();
        return event;
    }

    const std::string& Buffer() const { return buf_; }
    int OpenStatus() const { return open_; }
    int SendStatus() const { return send_; }
    int ReaderStatus() const { return reader_; }
    int ReadDataStatus() const { return rds_; }
    int Stage() const { return stage_; }
    bool DataError() const { return dataError_; }
    const Store& CardStore() const { return store_; }

private:
    struct Fixed {
        const char* text;
        EventKind kind;
        int notInvers; // value under isNotInvers
        int invers;    // value under isInvers
    };

    // Texts are distinct, so at most one entry matches. From OPE1 to ERR2, the inverted value of
    // each 1 entry equals the plain value of its 2 entry, and the reverse. From NOSV on, both
    // columns are equal.
    static constexpr Fixed kFixed[] = {
        {"OPE1", EventKind::Proxod, osProxodInOk, osProxodOutOk},
        {"OPE2", EventKind::Proxod, osProxodOutOk, osProxodInOk},
        {"NOT1", EventKind::Proxod, osProxodInNot, osProxodOutNot},
        {"NOT2", EventKind::Proxod, osProxodOutNot, osProxodInNot},
        {"OPD1", EventKind::Proxod, osProxodDirectInOk, osProxodDirectOutOk},
        {"OPD2", EventKind::Proxod, osProxodDirectOutOk, osProxodDirectInOk},
        {"NOD1", EventKind::Proxod, osProxodDirectInNot, osProxodDirectOutNot},
        {"NOD2", EventKind::Proxod, osProxodDirectOutNot, osProxodDirectInNot},
        {"ERS1", EventKind::Reader, rsReaderErrorIn, rsReaderErrorOut},
        {"ERS2", EventKind::Reader, rsReaderErrorOut, rsReaderErrorIn},
        {"PUL1", EventKind::Send, ssOkPulsIn, ssOkPulsOut},
        {"PUL2", EventKind::Send, ssOkPulsOut, ssOkPulsIn},
        {"PDE1", EventKind::Send, ssDatErrIn, ssDatErrOut},
        {"PDE2", EventKind::Send, ssDatErrOut, ssDatErrIn},
        {"ALL1", EventKind::Send, ssOkAllIn, ssOkAllOut},
        {"ALL2", EventKind::Send, ssOkAllOut, ssOkAllIn},
        {"ADS1", EventKind::Send, ssNoAllIn, ssNoAllOut},
        {"ADS2", EventKind::Send, ssNoAllOut, ssNoAllIn},
        {"PXD1", EventKind::Send, ssProxodIn, ssProxodOut},
        {"PXD2", EventKind::Send, ssProxodOut, ssProxodIn},
        {"ERR1", EventKind::Send, ssErrReadIn, ssErrReadOut},
        {"ERR2", EventKind::Send, ssErrReadOut, ssErrReadIn},
        {"NOSV", EventKind::Send, ssSaveNo, ssSaveNo},
        {"OKSV", EventKind::Send, ssSaveOk, ssSaveOk},
        {"OPEG", EventKind::Send, ssGerOn, ssGerOn},
        {"CLOG", EventKind::Send, ssGerOff, ssGerOff},
        {"DTER", EventKind::Send, ssDatError, ssDatError},
        {"MOD0", EventKind::Send, ssMod0, ssMod0},
        {"MOD1", EventKind::Send, ssMod1, ssMod1},
        {"MOD2", EventKind::Send, ssMod2, ssMod2},
        {"MOD3", EventKind::Send, ssMod3, ssMod3},
        {"MOD4", EventKind::Send, ssMod4, ssMod4},
        {"MOD5", EventKind::Send, ssMod5, ssMod5},
        {"MOD6", EventKind::Send, ssMod6, ssMod6},
        {"MOD7", EventKind::Send, ssMod7, ssMod7},
        {"MOD8", EventKind::Send, ssMod8, ssMod8},
        {"MODA", EventKind::Send, ssModA, ssModA},
        {"MODB", EventKind::Send, ssModB, ssModB},
        {"MODC", EventKind::Send, ssModC, ssModC},
        {"MODD", EventKind::Send, ssModD, ssModD},
        {"AKOS", EventKind::Send, ssAKOS, ssAKOS},
        {"AKO1", EventKind::Send, ssAKO1, ssAKO1},
        {"AKZ1", EventKind::Send, ssAKZ1, ssAKZ1},
        {"AKO2", EventKind::Send, ssAKO2, ssAKO2},
        {"AKZ2", EventKind::Send, ssAKZ2, ssAKZ2},
    };

    // substr clamps to the buffer, so a buffer shorter than the tag compares unequal.
    bool Begins(std::string_view tag) const {
        return std::string_view(buf_).substr(0, tag.size()) == tag;
    }
    // Reads bytes as unsigned, so 0x80 and above index kDigits and add into IntCardId as 128..255.
    const std::uint8_t* At(std::size_t pos) const {
        return reinterpret_cast<const std::uint8_t*>(buf_.data()) + pos;
    }

    // Payload buf_[from, from+len) against the CRC byte behind it, copied to
    // the store at `to` either way.
    bool Block(std::size_t from, std::size_t len, std::size_t to) {
        // Each caller has already fixed the buffer length, so the payload and the CRC byte after
        // it are present.
        const bool ok = RefCrc8(At(from), len) == *At(from + len);
        for (std::size_t i = 0; i < len; ++i)
            store_[to + i] = *At(from + i);
        return ok;
    }

    // Tests run in this order on one buffer. A match clears the buffer, so later tests fail and at
    // most one event comes out per call. Control and data frames change state without an event.
    std::optional<ExpectedEvent> RunTests() {
        // 1. control frames
        if (buf_.size() == 2) {
            if (buf_ == "D1") {
                dataError_ = false;
                stage_ = 0;
                buf_.clear();
            } else if (buf_ == "O1" && stage_ == 0) {
                stage_ = 4;
                buf_.clear();
                store_[0] = 0;
            } else if ((buf_ == "O2" && stage_ == 1) || (buf_ == "O3" && stage_ == 2) ||
                       (buf_ == "O4" && stage_ == 3)) {
                stage_ = 4;
                buf_.clear();
            }
        }
        // 2. key written
        if (buf_.size() == 10 && buf_ == "OKOK1OKOK2") {
            open_ = osKeyMFOk;
            buf_.clear();
            return ExpectedEvent{EventKind::Proxod, open_};
        }
        // 3. poll answer
        if (buf_ == "NIKET") {
            buf_.clear();
            return ExpectedEvent{EventKind::Turniket, tsOk};
        }
        // 4. data frames
        if (buf_.size() == 10 && Begins("D2") && stage_ == 0) {
            // The D2 payload lands in store_[0..6]. store_[0] is the count that D4 and the card
            // report read.
            if (!Block(2, 7, 0)) dataError_ = true;
            stage_ = 1;
            buf_.clear();
        } else if (buf_.size() == 18 && Begins("D3") && stage_ == 1) {
            if (!Block(2, 15, 7)) dataError_ = true;
            stage_ = 2;
            buf_.clear();
        } else if (buf_.size() == 50 && Begins("D4") && stage_ == 2) {
            // The three D4 blocks land in store_[22..36], [37..51] and [52..66]. A bad CRC on the
            // first block always sets the error flag.
            if (!Block(2, 15, 22)) dataError_ = true;
            const int count = store_[0];
            // Block comes first in the condition, so the copy happens whatever the count. A bad
            // CRC counts only when count > 7 here, and count > 10 below; count 9 flags the second
            // block but not the third.
            if (!Block(18, 15, 37) && count > 7) dataError_ = true;
            if (!Block(34, 15, 52) && count > 10) dataError_ = true;
            stage_ = 3;
            buf_.clear();
        }
        // 5. version and fixed reports
        if (buf_.size() == 4) {
            // A V followed by any three characters is a version report, tested before the table;
            // ver holds those three characters.
            if (buf_[0] == 'V') {
                ExpectedEvent e{EventKind::Version};
                e.ver = buf_.substr(1);
                buf_.clear();
                return e;
            }
            for (const Fixed& f : kFixed) {
                if (buf_ != f.text) continue;
                // Any setting other than isInvers takes the notInvers column.
                const int value = invers_ == isInvers ? f.invers : f.notInvers;
                // The kind picks which status is overwritten; Send covers every remaining entry.
                if (f.kind == EventKind::Proxod)
                    open_ = value;
                else if (f.kind == EventKind::Reader)
                    reader_ = value;
                else
                    send_ = value;
                buf_.clear();
                return ExpectedEvent{f.kind, value};
            }
        }
        // 6. card report
        if (buf_.size() == 24 && Begins("POS") && stage_ == 4) return CardReport();
        return std::nullopt;
    }

    ExpectedEvent CardReport() {
        // A digit other than 1 or 2 leaves rds_ as it was. Under any setting other than
        // isNotInvers, 1 gives rdsRxDataOut.
        if (buf_[3] == '1')
            rds_ = invers_ == isNotInvers ? rdsRxDataIn : rdsRxDataOut;
        else if (buf_[3] == '2')
            rds_ = invers_ == isNotInvers ? rdsRxDataOut : rdsRxDataIn;
        ExpectedEvent e{EventKind::Card};
        TCardDataArgs& c = e.card;
        c.ReadDataStatus = TReadDataStatus(rds_);
        c.DirectionDigit = char(buf_[3]);
        static constexpr char kDigits[] = "0123456789ABCDEF";
        // Bytes 23 down to 20 in upper-case hex, high nibble first: bytes 20..23 = 01 02 03 AB
        // give "AB030201".
        for (std::size_t pos : {23, 22, 21, 20}) {
            c.CardId += kDigits[*At(pos) >> 4];
            c.CardId += kDigits[*At(pos) & 0xF];
        }
        // Low byte first: bytes 7 and 8 = 0x34, 0x12 give 4660.
        c.IntCardId = *At(7) + 256 * *At(8);
        c.Status_Card = *At(9);
        c.fDataError = dataError_;
        // The marks come from the store filled by the D frames, not from this frame, so clearing
        // the buffer here loses nothing.
        buf_.clear();
        int n = store_[0];
        // Capping at 13 limits Marks to 65 bytes, store_[2..66]. A zero count also zeroes
        // store_[1], so SessionID reads 0.
        if (n > 13) n = 13;
        if (n == 0) store_[1] = 0;
        c.MarkCnt = n;
        c.SessionID = store_[1];
        c.Marks.assign(reinterpret_cast<const char*>(store_.data() + 2), std::size_t(5 * n));
        return e;
    }

    TInversStatus invers_;
    std::string buf_;
    int open_ = osUnknown;
    int send_ = ssUnknown;
    int reader_ = rsUnknown;
    int rds_ = rdsUnknown;
    // Values 0 to 3 follow the D frames, and 4 is reached through the O frames; only D1 returns to
    // 0.
    int stage_ = 0;
    // Set by any counted CRC failure and kept through later frames and card reports until D1.
    bool dataError_ = false;
    Store store_;
};

} // namespace fuzz

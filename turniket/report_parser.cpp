#include "report_parser.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace {

enum class Kind : std::uint8_t { Proxod, Reader, Send };

// A fixed 4-character report. Paired reports end in the controller's direction
// digit, so their value depends on Invers; for the others both columns agree.
struct FixedReport {
    std::string_view text;
    Kind kind;
    std::uint8_t notInvers; // value under isNotInvers
    std::uint8_t invers;    // value under isInvers
};

// Digit 1 is the entry ("In") unless the link is inverted.
constexpr FixedReport dir1(std::string_view text, Kind k, std::uint8_t in, std::uint8_t out) {
    return {text, k, in, out};
}
constexpr FixedReport dir2(std::string_view text, Kind k, std::uint8_t in, std::uint8_t out) {
    return {text, k, out, in};
}
// Unpaired: the same in both settings. The gate reports "AKO1".."AKZ2" number
// gates, not directions, so they are here too.
constexpr FixedReport same(std::string_view text, TSendStatus s) {
    return {text, Kind::Send, s, s};
}

// Orders the table by text, and finds a 4-character text in it: every
// text is of that length, so the comparison is of four bytes, no more.
struct ByText {
    static constexpr bool less(std::string_view a, std::string_view b) {
        return std::char_traits<char>::compare(a.data(), b.data(), 4) < 0;
    }
    constexpr bool operator()(const FixedReport& a, const FixedReport& b) const { return less(a.text, b.text); }
    constexpr bool operator()(const FixedReport& r, std::string_view text) const { return less(r.text, text); }
    constexpr bool operator()(std::string_view text, const FixedReport& r) const { return less(text, r.text); }
};

constexpr auto sortedByText(std::array<FixedReport, 45> table) {
    std::sort(table.begin(), table.end(), ByText{});
    return table;
}

constexpr auto kFixedReports = sortedByText({{
    dir1("OPE1", Kind::Proxod, osProxodInOk, osProxodOutOk),
    dir2("OPE2", Kind::Proxod, osProxodInOk, osProxodOutOk),
    dir1("NOT1", Kind::Proxod, osProxodInNot, osProxodOutNot),
    dir2("NOT2", Kind::Proxod, osProxodInNot, osProxodOutNot),
    dir1("OPD1", Kind::Proxod, osProxodDirectInOk, osProxodDirectOutOk),
    dir2("OPD2", Kind::Proxod, osProxodDirectInOk, osProxodDirectOutOk),
    dir1("NOD1", Kind::Proxod, osProxodDirectInNot, osProxodDirectOutNot),
    dir2("NOD2", Kind::Proxod, osProxodDirectInNot, osProxodDirectOutNot),
    dir1("ERS1", Kind::Reader, rsReaderErrorIn, rsReaderErrorOut),
    dir2("ERS2", Kind::Reader, rsReaderErrorIn, rsReaderErrorOut),
    dir1("PUL1", Kind::Send, ssOkPulsIn, ssOkPulsOut),
    dir2("PUL2", Kind::Send, ssOkPulsIn, ssOkPulsOut),
    dir1("PDE1", Kind::Send, ssDatErrIn, ssDatErrOut),
    dir2("PDE2", Kind::Send, ssDatErrIn, ssDatErrOut),
    dir1("ALL1", Kind::Send, ssOkAllIn, ssOkAllOut),
    dir2("ALL2", Kind::Send, ssOkAllIn, ssOkAllOut),
    dir1("ADS1", Kind::Send, ssNoAllIn, ssNoAllOut),
    dir2("ADS2", Kind::Send, ssNoAllIn, ssNoAllOut),
    dir1("PXD1", Kind::Send, ssProxodIn, ssProxodOut),
    dir2("PXD2", Kind::Send, ssProxodIn, ssProxodOut),
    dir1("ERR1", Kind::Send, ssErrReadIn, ssErrReadOut),
    dir2("ERR2", Kind::Send, ssErrReadIn, ssErrReadOut),
    same("NOSV", ssSaveNo),
    same("OKSV", ssSaveOk),
    same("OPEG", ssGerOn),
    same("CLOG", ssGerOff),
    same("DTER", ssDatError),
    // Mode reports map by name; the members' ordinals do not follow the digits.
    same("MOD0", ssMod0),
    same("MOD1", ssMod1),
    same("MOD2", ssMod2),
    same("MOD3", ssMod3),
    same("MOD4", ssMod4),
    same("MOD5", ssMod5),
    same("MOD6", ssMod6),
    same("MOD7", ssMod7),
    same("MOD8", ssMod8),
    same("MODA", ssModA),
    same("MODB", ssModB),
    same("MODC", ssModC),
    same("MODD", ssModD),
    same("AKOS", ssAKOS),
    same("AKO1", ssAKO1),
    same("AKZ1", ssAKZ1),
    same("AKO2", ssAKO2),
    same("AKZ2", ssAKZ2),
}});

constexpr std::size_t kFixedReportLen = 4;

constexpr bool textsDistinct() {
    for (std::size_t i = 0; i < kFixedReports.size(); ++i)
        if (kFixedReports[i].text.size() != kFixedReportLen ||
            (i > 0 && kFixedReports[i - 1].text == kFixedReports[i].text))
            return false;
    return true;
}
static_assert(textsDistinct(), "fixed reports must be distinct, of four characters each");

constexpr std::string_view kKeyWritten = "OKOK1OKOK2";
constexpr std::string_view kPollAnswer = "NIKET";
// For each length j of got's first bytes, the fewest bytes lost, changed or
// added that turn the echo pattern (sent, then `hidden` bytes of any value)
// into them: out[j].
template <std::size_t N>
void echoDistances(std::string_view sent, std::size_t hidden, std::string_view got,
                   std::array<std::size_t, N>& out) {
    std::array<std::size_t, N> next{};
    const std::size_t m = got.size();
    for (std::size_t j = 0; j <= m; ++j) out[j] = j;
    for (std::size_t i = 1; i <= sent.size() + hidden; ++i) {
        next[0] = i;
        for (std::size_t j = 1; j <= m; ++j) {
            const bool same = i > sent.size() || sent[i - 1] == got[j - 1];
            next[j] = std::min({out[j - 1] + (same ? 0 : 1), out[j] + 1, next[j - 1] + 1});
        }
        std::copy_n(next.begin(), m + 1, out.begin());
    }
}

} // namespace

std::vector<std::string> ReportTexts() {
    std::vector<std::string> texts{std::string(kKeyWritten), std::string(kPollAnswer)};
    for (const FixedReport& r : kFixedReports) texts.emplace_back(r.text);
    return texts;
}

ReportParser::ReportParser() {
    // One character past the limit is the most the buffer ever holds.
    rxBuffer_.reserve(kMaxRxBuffer + 1);
    std::get<CardData>(cardEvent_).Card.Marks.reserve(CardDialogue::kMaxMarks *
                                                       CardDialogue::kMarkSize);
    scratch_.reserve(kMaxRxBuffer + 1);
    echo_.sent.reserve(EchoWatch::kMaxLength);
}

void ReportParser::ClearRxBuffer() {
    rxBuffer_.clear();
    // An echo not yet begun may still come; one under way went with the buffer.
    if (echo_.seen > 0) echo_.active = false;
    echo_.from = 0;
}

void ReportParser::ExpectEcho(std::string_view sent, std::size_t hidden) {
    const std::size_t length = sent.size() + hidden;
    echo_.active = length > 0 && length <= EchoWatch::kMaxLength;
    echo_.sent.assign(sent);
    echo_.hidden = hidden;
    // One fault in a short command, one in eight bytes of a longer write.
    echo_.budget = std::max<std::size_t>(1, length / 8);
    echo_.from = rxBuffer_.size();
    echo_.seen = 0;
}

bool ReportParser::WouldMatch(std::string_view buf) const {
    switch (buf.size()) {
    case CardDialogue::kControlFrameLen: return cards_.WouldTakeControlFrame(buf);
    case kKeyWritten.size():
        if (buf == kKeyWritten) return true;
        break;
    case kPollAnswer.size(): return buf == kPollAnswer;
    case kFixedReportLen:
        return buf[0] == 'V' || std::binary_search(kFixedReports.begin(), kFixedReports.end(), buf, ByText{});
    case CardDialogue::kCardReportLen: return cards_.WouldTakeCardReport(buf);
    default: break;
    }
    return cards_.WouldTakeDataFrame(buf);
}

void ReportParser::dropEchoBeforeReport() {
    const std::string_view buf = rxBuffer_;
    const std::size_t length = echo_.sent.size() + echo_.hidden;
    if (echo_.from > buf.size() || buf.size() - echo_.from + echo_.budget < length) return;
    if (WouldMatch(buf)) return;
    const std::size_t longest = std::min(buf.size() - echo_.from, length + echo_.budget);
    std::array<std::size_t, EchoWatch::kMaxLength * 2 + 2> distance{};
    echoDistances(echo_.sent, echo_.hidden, buf.substr(echo_.from, longest), distance);
    // The closest likeness first; among equals the longer run.
    for (std::size_t d = 0; d <= echo_.budget; ++d) {
        for (std::size_t k = longest; k >= 1 && k + echo_.budget >= length; --k) {
            if (distance[k] != d) continue;
            scratch_.assign(buf.substr(0, echo_.from));
            scratch_.append(buf.substr(echo_.from + k));
            if (scratch_.empty() || !WouldMatch(scratch_)) continue;
            rxBuffer_.swap(scratch_);
            echo_.active = false;
            return;
        }
    }
}

void ReportParser::Step(std::optional<char> ch) {
    if (ch) {
        rxBuffer_.push_back(*ch);
        ++echo_.seen;
    }
    if (echo_.active) dropEchoBeforeReport();

    // At most one report per step: every match empties the buffer.
    const std::string_view buf = rxBuffer_;
    const LinkEvent* raised = nullptr;
    switch (buf.size()) {
    case CardDialogue::kControlFrameLen:
        if (cards_.TakeControlFrame(buf)) rxBuffer_.clear();
        break;
    case kKeyWritten.size(): // also the D2 frame's length
        if (buf == kKeyWritten) {
            openStatus_ = osKeyMFOk;
            report_ = ControlProxod{openStatus_};
            raised = &report_;
        } else if (cards_.TakeDataFrame(buf)) {
            rxBuffer_.clear();
        }
        break;
    case kPollAnswer.size():
        if (buf == kPollAnswer) {
            // Answered whether or not a poll was pending.
            try {
                if (OnPollAnswered) OnPollAnswered();
            } catch (...) {
                rxBuffer_.clear();
                throw;
            }
            report_ = ControlTurniket{tsOk};
            raised = &report_;
        }
        break;
    case kFixedReportLen:
        if (buf[0] == 'V') {
            // Three characters: the string needs no heap.
            report_ = ControlVersion{std::string(buf.substr(1))};
            raised = &report_;
        } else if (takeFixedReport(buf)) {
            raised = &report_;
        }
        break;
    case CardDialogue::kCardReportLen:
        if (cards_.TakeCardReport(buf, Invers, std::get<CardData>(cardEvent_).Card)) {
            // The buffer is emptied before the card's event: the handler's
            // answer may already be followed by further characters.
            rxBuffer_.clear();
            raised = &cardEvent_;
        }
        break;
    default:
        // D3 (18) and D4 (50) frames.
        if (cards_.TakeDataFrame(buf)) rxBuffer_.clear();
        break;
    }

    if (raised) {
        // A fixed report is still in the buffer while its handler runs. It is
        // consumed even when the handler fails, so that the characters still
        // waiting are not stuck behind it.
        try {
            if (linkHandler_) {
                if (*linkHandler_) (*linkHandler_)(sender_, *raised);
            } else if (OnEvent) {
                OnEvent(*raised);
            }
        } catch (...) {
            rxBuffer_.clear();
            throw;
        }
        rxBuffer_.clear();
    }
    if (rxBuffer_.size() > kMaxRxBuffer) rxBuffer_.clear();
    // A buffer emptied after the write's bytes came ends the watch; a handler
    // that wrote a command meanwhile has started a new one.
    if (rxBuffer_.empty() && echo_.seen > 0) echo_.active = false;
}

bool ReportParser::takeFixedReport(std::string_view buf) {
    const auto* r = std::lower_bound(kFixedReports.begin(), kFixedReports.end(), buf, ByText{});
    if (r == kFixedReports.end() || ByText::less(buf, r->text)) return false;
    const std::uint8_t value = Invers == isInvers ? r->invers : r->notInvers;
    switch (r->kind) {
    case Kind::Proxod:
        openStatus_ = TOpenStatus(value);
        report_ = ControlProxod{openStatus_};
        break;
    case Kind::Reader:
        readerStatus_ = TReaderStatus(value);
        report_ = ControlReader{readerStatus_};
        break;
    case Kind::Send:
        sendStatus_ = TSendStatus(value);
        report_ = ControlSend{sendStatus_};
        break;
    }
    return true;
}

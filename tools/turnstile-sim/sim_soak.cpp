/*
 * Drives a timed, random load through sim_ and counts what goes out and what comes back. Each Next
 * call either presents a card or sends a report. A new card goes only once the previous one was
 * granted and its guard time passed, or once it was given up on. Observe notes when a card gets
 * its first answer, and both Next and Finished call it before deciding. Start must come first: it
 * records how many cards and grants-without-card existed so that Tally counts only what came
 * after, merging CountSent's tallies with the answers sim_ recorded for each card.
 */
#include "sim_soak.h"

#include <algorithm>
#include <array>

namespace {
// After a card's first grant, the next card waits this long, so that a second
// grant for it would still be counted on it.
constexpr std::int64_t kGuardMs = 300;
// A card not granted within this time is given up on (and counted unanswered).
constexpr std::int64_t kGiveUpMs = 3000;

// Reports the console turns into a log line, and reports it takes silently.
constexpr std::array<std::string_view, 39> kWithLine = {
    "OKOK1OKOK2", "NIKET", "OPE1", "OPE2", "NOT1", "NOT2", "OPD1", "OPD2", "NOD1", "NOD2",
    "ERS1",       "ERS2",  "PDE1", "PDE2", "PXD1", "PXD2", "ERR1", "ERR2", "OKSV", "OPEG",
    "CLOG",       "DTER",  "MOD0", "MOD1", "MOD2", "MOD3", "MOD4", "MOD5", "MOD6", "MOD7",
    "MOD8",       "MODA",  "MODB", "MODC", "MODD", "AKO1", "AKZ1", "AKO2", "AKZ2"};
constexpr std::array<std::string_view, 8> kWithoutLine = {"PUL1", "PUL2", "ALL1", "ALL2",
                                                          "ADS1", "ADS2", "NOSV", "AKOS"};
// The characters from which the three characters after "V" of a random version report are drawn.
constexpr std::string_view kVersionChars = "0123456789.ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Recognises card frames by length and prefix: length 2 ("D1" or "O1" to "O4"), 10 ("D2…"), 18
// ("D3…") or 50 ("D4…").
bool IsCardFrame(std::string_view m) {
    if (m.size() == 2) return m == "D1" || (m[0] == 'O' && m[1] >= '1' && m[1] <= '4');
    return (m.size() == 10 && m.substr(0, 2) == "D2") || (m.size() == 18 && m.substr(0, 2) == "D3") ||
           (m.size() == 50 && m.substr(0, 2) == "D4");
}
} // namespace

// Any four-character text beginning with 'V' counts as a version report with a line, so "V1.2"
// returns true without being in the list.
bool SimSoak::ReportHasLine(std::string_view report) {
    if (report.size() == 4 && report[0] == 'V') return true;
    return std::find(kWithLine.begin(), kWithLine.end(), report) != kWithLine.end();
}

// Can be called again to restart: the tally is emptied, and the card and grant baselines are taken
// afresh from sim_'s current state.
void SimSoak::Start(std::int64_t nowMs, std::int64_t durationMs, std::uint32_t seed) {
    started_ = true;
    startMs_ = nowMs;
    endMs_ = nowMs + durationMs;
    random_.seed(seed);
    firstCard_ = sim_.Cards().size();
    cardsSent_ = 0;
    cardSentMs_.reset();
    cardGrantedMs_.reset();
    grantsWithoutCardAtStart_ = sim_.GrantsWithoutCard();
    summaryDone_ = false;
    sent_ = SoakTally{};
}

void SimSoak::Stop(std::int64_t nowMs) {
    // Can only bring the end forward, never push it back.
    endMs_ = std::min(endMs_, nowMs);
}

bool SimSoak::Generating(std::int64_t nowMs) const {
    return started_ && nowMs < endMs_;
}

void SimSoak::Observe(std::int64_t nowMs) {
    // The grant is seen when the line owner next asks; close enough for a
    // guard that only has to outlast the console's answer.
    if (cardSentMs_ && !cardGrantedMs_ && !sim_.Cards()[cardIndex_].answers.empty())
        cardGrantedMs_ = nowMs;
}

// With no card out, a card may go at once. An unanswered card blocks for kGiveUpMs after it was
// sent. An answered card blocks until Observe has seen the grant and kGuardMs more have passed.
// Example: sent at 1000, grant seen at 1200: the next card may go from 1500.
bool SimSoak::CardMayGo(std::int64_t nowMs) const {
    if (!cardSentMs_) return true;
    if (sim_.Cards()[cardIndex_].answers.empty()) return nowMs >= *cardSentMs_ + kGiveUpMs;
    return cardGrantedMs_ && nowMs >= *cardGrantedMs_ + kGuardMs;
}

void SimSoak::Next(std::int64_t nowMs) {
    Observe(nowMs);
    // The random draw happens only when a card may go, so whether it is drawn changes the rest of
    // the random sequence.
    if (CardMayGo(nowMs) && random_() % 4 == 0)
        PresentCard(nowMs);
    else
        SendReport(nowMs);
}

void SimSoak::PresentCard(std::int64_t nowMs) {
    SimCard card;
    card.reader = random_() % 2 == 0 ? '1' : '2';
    card.number = static_cast<std::uint32_t>(random_());
    card.shortNumber = static_cast<std::uint16_t>(random_());
    card.status = static_cast<std::uint8_t>(random_());
    card.sessionId = static_cast<std::uint8_t>(random_());
    // Between 0 and kMaxCardMarks marks, each filled with random bytes.
    const std::size_t marks = random_() % (kMaxCardMarks + 1);
    for (std::size_t k = 0; k < marks; ++k) {
        CardMark mark{};
        for (auto& b : mark) b = static_cast<std::uint8_t>(random_());
        card.marks.push_back(mark);
    }
    // Now and then a block with a wrong CRC-8: the console still logs and grants it.
    if (random_() % 10 == 0) card.badBlock = CardBadBlock::D2;
    // The sums let the summary be checked against what the console logged.
    sent_.shortNumberSum += card.shortNumber;
    sent_.numberSum += card.number;
    // The card is looked up later at this position: sim_'s card count before this card is added.
    cardIndex_ = sim_.Cards().size();
    sim_.PresentCard(card, nowMs);
    ++cardsSent_;
    cardSentMs_ = nowMs;
    cardGrantedMs_.reset();
}

void SimSoak::SendReport(std::int64_t nowMs) {
    // Out of 20 draws: 0 gives a version report (1 in 20), 1 and 2 a report without a line (2 in
    // 20), and 3 to 19 a report with a line (17 in 20).
    const std::uint32_t pick = random_() % 20;
    if (pick == 0) {
        std::string version = "V";
        for (int i = 0; i < 3; ++i) version += kVersionChars[random_() % kVersionChars.size()];
        sim_.SendRaw(version, nowMs);
    } else if (pick <= 2) {
        sim_.SendRaw(std::string(kWithoutLine[random_() % kWithoutLine.size()]), nowMs);
    } else {
        sim_.SendRaw(std::string(kWithLine[random_() % kWithLine.size()]), nowMs);
    }
}

bool SimSoak::Finished(std::int64_t nowMs) {
    Observe(nowMs);
    // After the end time, it still waits until the last card was granted and guarded, or given up
    // on.
    return started_ && nowMs >= endMs_ && CardMayGo(nowMs);
}

std::optional<std::int64_t> SimSoak::NextDueMs(std::int64_t nowMs) const {
    if (!started_) return std::nullopt;
    // Before the end, the next thing due is the end itself; after it, the card is polled every 50
    // ms.
    if (nowMs < endMs_) return endMs_;
    if (!cardSentMs_ || summaryDone_) return std::nullopt;
    // Waiting for the last card's grant and guard: look again shortly.
    return nowMs + 50;
}

void SimSoak::CountSent(std::string_view m) {
    if (!started_) return;
    // The order of tests matters: a 24-character "POS" text is a card, then card frames, then
    // reports with a line (all version reports tallied under "V"), then reports without one, and
    // anything else counts as other.
    if (m.size() == 24 && m.substr(0, 3) == "POS") {
        ++sent_.cards;
    } else if (IsCardFrame(m)) {
        ++sent_.cardFrames;
    } else if (ReportHasLine(m)) {
        ++sent_.reportsWithLine;
        ++sent_.byKind[m[0] == 'V' && m.size() == 4 ? std::string("V") : std::string(m)];
    } else if (std::find(kWithoutLine.begin(), kWithoutLine.end(), m) != kWithoutLine.end()) {
        ++sent_.reportsWithoutLine;
        ++sent_.byKind[std::string(m)];
    } else {
        ++sent_.other;
    }
}

SoakTally SimSoak::Tally() const {
    SoakTally t = sent_;
    const auto& cards = sim_.Cards();
    for (std::size_t i = firstCard_; i < cards.size(); ++i) {
        const SimCardRecord& c = cards[i];
        // The expected grant names the card's own reader: "A15" for reader 1, "A25" for reader 2.
        const std::string grant = std::string("A") + c.card.reader + "5";
        t.cardsAtReader1 += c.card.reader == '1' ? 1 : 0;
        t.cardsAtReader2 += c.card.reader == '2' ? 1 : 0;
        for (const std::string& a : c.answers) {
            t.grantsA15 += a == "A15" ? 1 : 0;
            t.grantsA25 += a == "A25" ? 1 : 0;
        }
        // One answer that is the other reader's grant counts as a wrong direction. Example: a card
        // at reader '2' answered only "A15".
        if (c.answers.empty())
            ++t.unanswered;
        else if (c.answers.size() > 1)
            ++t.answeredMore;
        else if (c.answers[0] == grant)
            ++t.answeredOnce;
        else if (c.answers[0] == "SAV")
            ++t.erased;
        else
            ++t.wrongDirection;
    }
    // Only grants without a card since Start are counted.
    t.grantsWithoutCard = sim_.GrantsWithoutCard() - grantsWithoutCardAtStart_;
    return t;
}

std::string SimSoak::Summary(std::int64_t nowMs) const {
    const SoakTally t = Tally();
    // Time run stops at the end time; seconds are rounded down by integer division.
    const std::int64_t ranMs = std::min(nowMs, endMs_) - startMs_;
    std::string s = "soak: seconds=" + std::to_string(ranMs / 1000) +
                    " reports_with_line=" + std::to_string(t.reportsWithLine) +
                    " reports_without_line=" + std::to_string(t.reportsWithoutLine) +
                    " cards=" + std::to_string(t.cards) +
                    " card_frames=" + std::to_string(t.cardFrames) +
                    " other=" + std::to_string(t.other) +
                    " answered_once=" + std::to_string(t.answeredOnce) +
                    " unanswered=" + std::to_string(t.unanswered) +
                    " answered_more=" + std::to_string(t.answeredMore) +
                    " wrong_direction=" + std::to_string(t.wrongDirection) +
                    " erased=" + std::to_string(t.erased) +
                    " grants_without_card=" + std::to_string(t.grantsWithoutCard) +
                    " cards_reader1=" + std::to_string(t.cardsAtReader1) +
                    " cards_reader2=" + std::to_string(t.cardsAtReader2) +
                    " grants_a15=" + std::to_string(t.grantsA15) +
                    " grants_a25=" + std::to_string(t.grantsA25) +
                    " short_sum=" + std::to_string(t.shortNumberSum) +
                    " number_sum=" + std::to_string(t.numberSum) + " kinds=";
    bool first = true;
    for (const auto& [kind, count] : t.byKind) {
        s += (first ? "" : ",") + kind + ":" + std::to_string(count);
        first = false;
    }
    return s;
}

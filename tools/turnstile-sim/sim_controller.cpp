/*
 * Simulates the controller's end of the serial line. Feed pushes received bytes one at a time into
 * rx_, and TakeMessages matches them against the table for the current role. The handlers answer
 * by scheduling send actions in a time-ordered queue, which is drained through TakeDue. Entering
 * the loader (ASP) switches to the loader table and SPE switches back, so the role decides how
 * every following byte is read. Faults shape answers and echoes inside Answer and Echo, and card
 * answers are matched to card reports that are counted as they leave in TakeDue.
 */
#include "sim_controller.h"

#include "sim_stream.h"
#include "sim_text.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {
// A partial message older than this is given up when the next byte arrives,
// as after a pulled cable: the line starts afresh.
constexpr std::int64_t kIdleResetMs = 1000;

// The key write head is five bytes, and a whole key write is 17 bytes, so 12 key bytes follow the
// head.
const ByteString kKeyWriteHead = ByteString("\x41\x11\x40", 3) + "KM";
constexpr std::size_t kKeyWriteLength = 17;

bool KeyByteOk(unsigned char b) {
    return IsKeyNibbleByte(b);
}

// What the controller takes while it runs its turnstile program. The order of
// the rows is the order of ControllerCommand.
enum ControllerCommand {
    // Enumerator values must match the row positions in kControllerTable, because a match reports
    // the row index.
    cmdPoll, cmdVersion, cmdMode,
    cmdA10, cmdA20, cmdA19, cmdA29, cmdA17, cmdA27, cmdA15, cmdA25,
    cmdAO1, cmdAZ1, cmdAO2, cmdAZ2,
    cmdErase, cmdLock, cmdUnlock, cmdEnterLoader, cmdKeyWrite,
};
const std::array<MessageForm, 20> kControllerTable = {{
    {"TUR", 3}, {"AVR", 3}, {"ARM", 3},
    {"A10", 3}, {"A20", 3}, {"A19", 3}, {"A29", 3}, {"A17", 3}, {"A27", 3}, {"A15", 3}, {"A25", 3},
    {"AO1", 3}, {"AZ1", 3}, {"AO2", 3}, {"AZ2", 3},
    {"SAV", 3}, {"ALO", 3}, {"AUN", 3}, {"ASP", 3},
    {std::string_view(kKeyWriteHead), kKeyWriteLength, KeyByteOk},
}};

// What the boot loader takes. The order of the rows is the order of LoaderCommand.
enum LoaderCommand { ldHead, ldDataCheck, ldData, ldEnd, ldEnter };
// GA is 2 + 10 + 2 = 14 bytes, and D is 1 + 256 = 257 bytes.
const std::array<MessageForm, 5> kLoaderTable = {{
    {"GA", 2 + kBlockHeadSize + 2},
    {"CR", 4},
    {"D", 1 + kBlockDataSize},
    {"SPE", 3},
    {"ASP", 3},
}};

std::span<const MessageForm> TableFor(SimRole role) {
    if (role == SimRole::Loader) return kLoaderTable;
    return kControllerTable;
}
} // namespace

SimController::SimController() = default;

void SimController::Log(const std::string& line) const {
    if (onLog) onLog(line);
}

void SimController::Feed(std::string_view bytes, std::int64_t nowMs) {
    if (bytes.empty()) return;
    // The pause is measured from the last byte fed. For example, with 3 bytes waiting since 0 ms
    // and a byte arriving at 1500 ms, the 3 are counted as dropped and the new byte starts a fresh
    // message.
    if (!rx_.empty() && nowMs - lastRxMs_ > kIdleResetMs) {
        droppedBytes_ += rx_.size();
        Log("dropped " + std::to_string(rx_.size()) + " bytes of an unfinished message after a pause");
        rx_.clear();
    }
    lastRxMs_ = nowMs;
    // Bytes dropped by DropFront during this call are summed into one log line afterwards.
    const std::size_t droppedBefore = droppedBytes_;
    // One byte at a time: a message may switch the role, and the bytes behind
    // it belong to the new role's table.
    for (char c : bytes) {
        rx_.push_back(c);
        TakeMessages(nowMs);
    }
    if (droppedBytes_ > droppedBefore)
        Log("dropped " + std::to_string(droppedBytes_ - droppedBefore) + " stray bytes");
}

void SimController::TakeMessages(std::int64_t nowMs) {
    while (!rx_.empty()) {
        const MatchResult m = MatchMessage(rx_, TableFor(role_));
        // A partial match waits for more bytes. A byte that can start no message is dropped one at
        // a time until the front matches or is partial.
        if (m.kind == MatchKind::Partial) return;
        if (m.kind == MatchKind::None) {
            DropFront();
            continue;
        }
        // The role has not changed yet, so this is the same table that matched; the handler below
        // may switch roles after the bytes are consumed.
        const std::size_t length = TableFor(role_)[m.index].length;
        const ByteString msg = rx_.substr(0, length);
        rx_.erase(0, length);
        // The echo leaves at nowMs and the answer no earlier, and equal times keep their order, so
        // the echo always goes out ahead of the answer.
        Echo(msg, role_ == SimRole::Controller && m.index == cmdKeyWrite, nowMs);
        if (role_ == SimRole::Loader)
            OnLoaderMessage(m.index, msg, nowMs);
        else
            OnControllerMessage(m.index, msg, nowMs);
    }
}

void SimController::Echo(std::string_view msg, bool secret, std::int64_t nowMs) {
    const SimEcho& echo = faults_.echo;
    if (echo.shape == SimEcho::Shape::Off) return;
    ByteString bytes(msg);
    // The position is 1-based. For 0 the subtraction wraps, which the at >= 1 test excludes, and a
    // position past the end leaves the echo unchanged.
    const std::size_t i = echo.at - 1;
    if (echo.at >= 1 && i < bytes.size()) {
        switch (echo.shape) {
        case SimEcho::Shape::Drop: bytes.erase(i, 1); break;
        // Change flips the top bit: 0x41 becomes 0xC1.
        case SimEcho::Shape::Change: bytes[i] = static_cast<char>(bytes[i] ^ 0x80); break;
        case SimEcho::Shape::Double: bytes.insert(i, 1, bytes[i]); break;
        case SimEcho::Shape::Noise: bytes.insert(i + 1, 1, NoiseByte()); break;
        default: break;
        }
    }
    SimAction action{SimAction::Kind::Send, nowMs, std::move(bytes)};
    // The key stays secret in the log, echoed or not.
    action.shown = secret ? "echo of the key write (" + std::to_string(action.bytes.size()) + " bytes)"
                          : "echo " + ShowBytes(action.bytes);
    Schedule(std::move(action));
}

void SimController::DropFront() {
    // A key write whose head arrived whole but whose key bytes are malformed is
    // worth a line of its own: the key is not written.
    if (role_ == SimRole::Controller && rx_.size() > kKeyWriteHead.size() &&
        rx_.compare(0, kKeyWriteHead.size(), kKeyWriteHead) == 0) {
        ++rejectedKeyWrites_;
        Log("<- key write refused: key byte " + std::to_string(rx_.size() - kKeyWriteHead.size()) +
            " is not a nibble and its complement");
    }
    rx_.erase(0, 1);
    ++droppedBytes_;
}

void SimController::OnControllerMessage(std::size_t index, std::string_view msg,
                                        std::int64_t nowMs) {
    if (index == cmdKeyWrite) {
        key_ = DecodeKeyBlock(msg.substr(kKeyWriteHead.size()));
        ++keyWrites_;
        Log("<- key write, key stored (fingerprint " + KeyFingerprint(*key_) + ")");
        Answer("OKOK1OKOK2", nowMs);
        return;
    }
    Log("<- " + std::string(msg));
    // The second character is the direction digit: A15 gives OPE1 or NOT1, and A25 gives OPE2 or
    // NOT2.
    const char digit = msg[1];
    switch (index) {
    case cmdPoll: Answer("NIKET", nowMs); break;
    case cmdVersion: Answer("V" + version_, nowMs); break;
    case cmdMode: Answer(std::string("MOD") + mode_, nowMs); break;
    case cmdA10:
    case cmdA20: Answer(std::string("PXD") + digit, nowMs, passageDelayMs_); break;
    case cmdA15:
    case cmdA25:
        RecordCardAnswer(msg);
        Answer(std::string(cardTimeout_ ? "NOT" : "OPE") + digit, nowMs, passageDelayMs_);
        break;
    case cmdAO1:
    case cmdAZ1:
    case cmdAO2:
    // The acknowledgement repeats the last two characters: AO1 is answered with AKO1.
    case cmdAZ2: Answer("AK" + std::string(msg.substr(1)), nowMs); break;
    case cmdErase:
        RecordCardAnswer(msg);
        Answer("OKSV", nowMs);
        break;
    case cmdEnterLoader:
        // From here on, the following bytes are read with the loader table, even within the same
        // Feed call.
        role_ = SimRole::Loader;
        loader_.Begin();
        Log("boot loader started");
        Answer("SPM", nowMs);
        break;
    default: break; // A19, A29, A17, A27, ALO, AUN: done without a word
    }
}

void SimController::OnLoaderMessage(std::size_t index, std::string_view msg, std::int64_t nowMs) {
    switch (index) {
    case ldHead: {
        const std::string answer = loader_.OnHead(msg);
        Log("<- GA head " + std::to_string(loader_.HeadsReceived()) + ": " + answer);
        Answer(answer, nowMs);
        break;
    }
    case ldDataCheck: loader_.OnDataCheck(msg); break;
    case ldData: {
        const std::string answer = loader_.OnData(msg);
        Log("<- D block " + std::to_string(loader_.BlocksReceived()) + ": " + answer);
        // ND is answered at once; every other data answer waits the programming delay.
        Answer(answer, nowMs, answer == "ND" ? 0 : programDelayMs_);
        break;
    }
    case ldEnd:
        Log("<- SPE, " + std::to_string(loader_.Lines().size()) + " blocks programmed");
        role_ = SimRole::Controller;
        Answer("APL", nowMs);
        // The hook runs after APL is queued and with the session's lines still held, so an
        // autosave sees every programmed block.
        if (onImageEnd) onImageEnd();
        break;
    case ldEnter:
        // A repeated request before any block belongs to the same loading; one
        // after blocks have come starts the loading again (a retry after a
        // refused block).
        if (loader_.HeadsReceived() > 0) {
            loader_.Begin();
            Log("<- ASP, loading starts again");
        } else {
            Log("<- ASP (loader already running)");
        }
        Answer("SPM", nowMs);
        break;
    default: break;
    }
}

// A grant (or SAV) answers the oldest card whose report has gone out and that
// has had no answer yet: back-to-back cards are answered in turn, so a grant
// that comes after the next card went out still belongs to the card before.
// With every reported card answered, it is one answer too many for the last.
void SimController::RecordCardAnswer(std::string_view answer) {
    while (cardsAnswered_ < cardsReported_ && !cards_[cardsAnswered_].answers.empty()) ++cardsAnswered_;
    if (cardsAnswered_ < cardsReported_)
        cards_[cardsAnswered_++].answers.emplace_back(answer);
    else if (cardsReported_ > 0)
        cards_[cardsReported_ - 1].answers.emplace_back(answer);
    else
        ++grantsWithoutCard_;
}

void SimController::Answer(ByteString bytes, std::int64_t nowMs, std::int64_t afterMs) {
    if (faults_.silent) {
        Log("silent: " + ShowBytes(bytes) + " not sent");
        return;
    }
    // The countdown moves only for answers that are really sent, because silent returns before it.
    if (faults_.corruptIn > 0 && --faults_.corruptIn == 0) {
        bytes.back() = static_cast<char>(bytes.back() ^ 0x80);
        Log("corrupting this answer: " + ShowBytes(bytes));
    }
    // Stray bytes are added after corrupting, so the spoilt byte is always the answer's own last
    // byte.
    if (!faults_.stray.empty()) bytes = std::exchange(faults_.stray, ByteString()) + bytes;
    // delayMs applies to every answer on top of the handler's own wait.
    Schedule({SimAction::Kind::Send, nowMs + afterMs + faults_.delayMs, std::move(bytes)});
}

void SimController::Schedule(SimAction action) {
    // Equal times keep the order in which they were asked for.
    const auto at = std::upper_bound(queue_.begin(), queue_.end(), action.dueMs,
                                     [](std::int64_t due, const SimAction& a) { return due < a.dueMs; });
    queue_.insert(at, std::move(action));
}

std::vector<SimAction> SimController::TakeDue(std::int64_t nowMs) {
    std::vector<SimAction> due;
    // A card counts as reported only when its POS frame is taken here, so a grant that comes
    // earlier cannot be matched to it.
    while (!queue_.empty() && queue_.front().dueMs <= nowMs) {
        if (const std::ptrdiff_t card = queue_.front().cardReport; card >= 0)
            cardsReported_ = std::max(cardsReported_, static_cast<std::size_t>(card) + 1);
        due.push_back(std::move(queue_.front()));
        queue_.pop_front();
    }
    return due;
}

std::optional<std::int64_t> SimController::NextDueMs() const {
    if (queue_.empty()) return std::nullopt;
    return queue_.front().dueMs;
}

void SimController::PresentCard(const SimCard& card, std::int64_t nowMs) {
    cards_.push_back({card, {}});
    std::string frames;
    const auto index = static_cast<std::ptrdiff_t>(cards_.size()) - 1;
    // All frames are queued at nowMs, and equal times keep their order, so the dialogue goes out
    // in sequence; only the POS frame carries the card index.
    for (ByteString& frame : CardDialogueFrames(card)) {
        const bool report = frame.rfind("POS", 0) == 0;
        // The log lists frames by tag, for example "D1 D2 O2 POS1".
        frames += (frames.empty() ? "" : " ") + frame.substr(0, report ? 4 : 2);
        Schedule({SimAction::Kind::Send, nowMs, std::move(frame), report ? index : -1});
    }
    Log("card " + std::to_string(cards_.size()) + " at reader " + card.reader + ": number " +
        std::to_string(card.number) + ", short " + std::to_string(card.shortNumber) + ", status " +
        std::to_string(card.status) + ", " + std::to_string(card.marks.size()) + " marks (" + frames + ")");
}

void SimController::SendRaw(const ByteString& bytes, std::int64_t nowMs) {
    if (!bytes.empty()) Schedule({SimAction::Kind::Send, nowMs, bytes});
}

void SimController::SendNoise(std::size_t count, std::int64_t nowMs) {
    ByteString noise;
    for (std::size_t i = 0; i < count; ++i) noise.push_back(NoiseByte());
    SendRaw(noise, nowMs);
}

char SimController::NoiseByte() {
    // xorshift32: the same noise on every run.
    noiseState_ ^= noiseState_ << 13;
    noiseState_ ^= noiseState_ >> 17;
    noiseState_ ^= noiseState_ << 5;
    return static_cast<char>(noiseState_ & 0xFF);
}

void SimController::DropLine(std::int64_t dueMs) {
    Schedule({SimAction::Kind::DropLine, dueMs, {}});
}

void SimController::ReopenLine(std::int64_t dueMs) {
    Schedule({SimAction::Kind::ReopenLine, dueMs, {}});
}

void SimController::Restart() {
    role_ = SimRole::Controller;
    // Only the role and the unread bytes are reset. The programmed lines, cards and faults stay,
    // so the image can still be saved.
    rx_.clear();
    Log("controller restarted");
}

bool SimController::SetVersion(std::string_view text) {
    if (text.size() != 3) return false;
    version_ = text;
    return true;
}

bool SimController::SetMode(char mode) {
    if (!((mode >= '0' && mode <= '8') || (mode >= 'A' && mode <= 'D'))) return false;
    mode_ = mode;
    return true;
}

std::string SimController::StatusText() const {
    int answeredOnce = 0;
    // Cards with no answer or with several answers are left out of this count.
    for (const SimCardRecord& c : cards_)
        if (c.answers.size() == 1) ++answeredOnce;
    std::string s;
    s += "role: " + std::string(role_ == SimRole::Loader ? "boot loader" : "controller") + "\n";
    s += "version: V" + version_ + ", mode: MOD" + mode_ + ", passage delay " +
         std::to_string(passageDelayMs_) + " ms, card passages " +
         (cardTimeout_ ? "time out (NOT)" : "taken (OPE)") + "\n";
    s += "key writes: " + std::to_string(keyWrites_) + " (refused " +
         std::to_string(rejectedKeyWrites_) + ")";
    if (key_) s += ", last key fingerprint " + KeyFingerprint(*key_);
    s += "\n";
    s += "cards: " + std::to_string(cards_.size()) + ", answered exactly once: " +
         std::to_string(answeredOnce) + ", grants without a card: " + std::to_string(grantsWithoutCard_) + "\n";
    s += "loader: " + std::to_string(loader_.HeadsReceived()) + " heads, " +
         std::to_string(loader_.BlocksReceived()) + " data blocks, " +
         std::to_string(loader_.Lines().size()) + " programmed; refusals: " + loader_.RefusalsText() + "\n";
    s += "faults: " + std::string(faults_.silent ? "silent" : "answering") + ", delay " +
         std::to_string(faults_.delayMs) + " ms";
    if (!faults_.stray.empty()) s += ", stray before next answer: " + ShowBytes(faults_.stray);
    if (faults_.corruptIn > 0) s += ", corrupting answer " + std::to_string(faults_.corruptIn) + " from now";
    if (faults_.echo.shape != SimEcho::Shape::Off) s += ", echoing what it takes";
    s += "\nstray bytes dropped: " + std::to_string(droppedBytes_);
    return s;
}

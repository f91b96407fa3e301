#include "loader_dialogue.h"

#include "crc16.h"
#include "loader_messages.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace {

// Longest answer; a longer buffer can never match and is dropped.
constexpr std::size_t kMaxAnswer = 3;

LoaderWrite Text(std::string_view text) { return LoaderWrite(text.begin(), text.end()); }

LoaderWrite Field(const BlockBytes& block, int first, int size) {
    return LoaderWrite(block.begin() + first, block.begin() + first + size);
}

} // namespace

int LoaderDialogue::ProgressPercent(int k, int n) {
    const long long scaled = 100LL * k;
    int quotient = int(scaled / n);
    const long long twiceRest = 2 * (scaled % n);
    if (twiceRest > n || (twiceRest == n && quotient % 2 != 0))
        ++quotient;
    return quotient;
}

std::vector<LoaderWrite> LoaderDialogue::Start(const FirmwareImage& image, int blockCount) {
    if (blockCount < 1 || blockCount > kMaxBlocks)
        throw std::invalid_argument("loader: block count out of 1..256");
    image_ = &image;
    blockCount_ = blockCount;
    blockIndex_ = 0;
    started_ = true;
    finished_ = false;
    answered_ = false;
    lastRefusal_ = LoaderRefusal::None;
    rxBuffer_.clear();
    // The previous loading's block is another image's: an "OK" before this
    // loading's first head must not send it.
    blockBuffer_ = {};
    blockTaken_ = false;
    return {Text(loader_msg::kStart)};
}

LoaderStep LoaderDialogue::OnChar(std::optional<char> ch) {
    LoaderStep step;
    if (ch) {
        rxBuffer_.push_back(*ch);
        answered_ = true;
    }

    // Compared in this order; every reaction empties the buffer, so at most one
    // matches.
    const auto refused = [&](LoaderRefusal which, LoaderEventKind kind) {
        rxBuffer_.clear();
        lastRefusal_ = which;
        step.event = LoaderEvent{kind};
    };
    if (rxBuffer_ == loader_msg::kReady) {
        step.event = LoaderEvent{LoaderEventKind::BootLoaderReady};
        rxBuffer_.clear();
        lastRefusal_ = LoaderRefusal::None;
        // A ready signal after the last block (or before any start) has no
        // block to answer with: there is none beyond the image, and the store
        // has no line 256.
        if (image_ != nullptr && blockIndex_ < blockCount_)
            SendHead(step);
        step.leaveHandler = true;
        return step;
    }
    if (rxBuffer_ == loader_msg::kApplied) {
        // Emptied, so that an answer right behind it ("APLSPM") is read whole.
        rxBuffer_.clear();
        step.event = LoaderEvent{LoaderEventKind::Applied};
        step.leaveHandler = true;
        return step;
    }
    if (rxBuffer_ == loader_msg::kHeadBad) {
        refused(LoaderRefusal::Head, LoaderEventKind::HeadRefused);
    } else if (rxBuffer_ == loader_msg::kHeadOk) {
        OnHeadOk(step);
    } else if (rxBuffer_ == loader_msg::kDataBad) {
        refused(LoaderRefusal::Data, LoaderEventKind::DataRefused);
    } else if (rxBuffer_ == loader_msg::kWriteBad) {
        refused(LoaderRefusal::Write, LoaderEventKind::WriteRefused);
    } else if (rxBuffer_ == loader_msg::kWritten) {
        OnWritten(step);
        if (step.leaveHandler)
            return step;
    }

    // Noise: a stray character spoils the answer behind it.
    if (rxBuffer_.size() > kMaxAnswer)
        rxBuffer_.clear();
    return step;
}

std::vector<LoaderWrite> LoaderDialogue::OnStartRepeatTick(bool portOpen) {
    rxBuffer_.clear();
    if (!portOpen)
        return {};
    return {Text(loader_msg::kStart)};
}

LoaderOutcome LoaderDialogue::OnWatchdogEnd() {
    LoaderOutcome outcome;
    outcome.confirmed = std::min(blockIndex_, blockCount_);
    outcome.blocks = blockCount_;
    if (!started_) {
        outcome.kind = LoaderOutcome::Kind::NotStarted;
        outcome.cause = LoaderCause::NoImage;
        outcome.confirmed = outcome.blocks = 0;
    } else if (finished_) {
        outcome.kind = LoaderOutcome::Kind::Finished;
    } else {
        outcome.kind = LoaderOutcome::Kind::BrokenOff;
        outcome.refusal = lastRefusal_;
        outcome.cause = lastRefusal_ != LoaderRefusal::None ? LoaderCause::BlockRefused
                        : answered_                       ? LoaderCause::BootLoaderStopped
                                                          : LoaderCause::BootLoaderSilent;
    }
    started_ = false;
    return outcome;
}

void LoaderDialogue::OnHeadOk(LoaderStep& step) {
    rxBuffer_.clear();
    lastRefusal_ = LoaderRefusal::None;
    // The block of this loading's last head, whatever the phase; before the
    // first head there is nothing to send.
    if (!blockTaken_)
        return;
    step.writes.push_back(Text(loader_msg::kCheck));
    step.writes.push_back(Field(blockBuffer_, block_layout::kCheckFirst, block_layout::kCheckSize));
    step.writes.push_back(Text(loader_msg::kData));
    step.writes.push_back(Field(blockBuffer_, block_layout::kDataFirst, block_layout::kDataSize));
}

void LoaderDialogue::OnWritten(LoaderStep& step) {
    rxBuffer_.clear();
    lastRefusal_ = LoaderRefusal::None;
    ++blockIndex_;
    const int confirmed = std::min(blockIndex_, blockCount_);
    if (blockIndex_ >= blockCount_) {
        finished_ = true;
        step.event = LoaderEvent{LoaderEventKind::Finished, confirmed, blockCount_};
        step.writes.push_back(Text(loader_msg::kEnd));
        step.leaveHandler = true;
        return;
    }
    step.event = LoaderEvent{LoaderEventKind::BlockConfirmed, confirmed, blockCount_};
    SendHead(step);
}

void LoaderDialogue::SendHead(LoaderStep& step) {
    blockBuffer_ = image_->Line(blockIndex_);
    blockTaken_ = true;
    // The frame buffer: the head, then its CRC-16, low byte first.
    const std::uint8_t* head = blockBuffer_.data() + block_layout::kHeadFirst;
    const std::uint16_t code = Crc16(head, block_layout::kHeadSize);
    LoaderWrite frame(head, head + block_layout::kHeadSize);
    frame.push_back(std::uint8_t(code & 0xFF));
    frame.push_back(std::uint8_t(code >> 8));
    step.writes.push_back(Text(loader_msg::kHead));
    step.writes.push_back(std::move(frame));
}

#include "loader_dialogue.h"

#include "crc16.h"
#include "loader_messages.h"

#include <array>
#include <stdexcept>

namespace {

// Longest answer; a longer buffer can never match and is dropped.
constexpr std::size_t kMaxAnswer = 3;

} // namespace

int LoaderDialogue::ProgressPercent(int k, int n) {
    const long long scaled = 100LL * k;
    int quotient = int(scaled / n);
    const long long twiceRest = 2 * (scaled % n);
    if (twiceRest > n || (twiceRest == n && quotient % 2 != 0))
        ++quotient;
    return quotient;
}

void LoaderDialogue::Start(const FirmwareImage& image, int blockCount) {
    if (blockCount < 1 || blockCount > kMaxBlocks)
        throw std::invalid_argument("loader: block count out of 1..256");
    image_ = &image;
    blockCount_ = blockCount;
    blockIndex_ = 0;
    started_ = true;
    finished_ = false;
    rxBuffer_.clear();
    // The previous loading's block is another image's: an "OK" before this
    // loading's first head must not send it.
    blockBuffer_ = {};
    blockTaken_ = false;
    SendText(loader_msg::kStart);
}

LoaderDialogue::StepResult LoaderDialogue::OnChar(std::optional<char> ch) {
    if (ch)
        rxBuffer_.push_back(*ch);
    if (hooks_.restartWatchdog)
        hooks_.restartWatchdog();

    // Compared in this order; every reaction empties the buffer, so at most one
    // matches.
    if (rxBuffer_ == loader_msg::kReady) {
        OnReady();
        return StepResult::LeaveHandler;
    }
    if (rxBuffer_ == loader_msg::kApplied) {
        // Emptied, so that an answer right behind it ("APLSPM") is read whole.
        rxBuffer_.clear();
        SetLabel(LabelColour::Green);
        return StepResult::LeaveHandler;
    }
    if (rxBuffer_ == loader_msg::kHeadBad) {
        rxBuffer_.clear();
        Log("Wrong CRC Gamm!!");
    } else if (rxBuffer_ == loader_msg::kHeadOk) {
        OnHeadOk();
    } else if (rxBuffer_ == loader_msg::kDataBad) {
        Log("Wrong CRC DATA!!");
        rxBuffer_.clear();
    } else if (rxBuffer_ == loader_msg::kWriteBad) {
        Log("Error Programm Data!!");
        rxBuffer_.clear();
    } else if (rxBuffer_ == loader_msg::kWritten) {
        if (OnWritten() == StepResult::LeaveHandler)
            return StepResult::LeaveHandler;
    }

    // Noise: a stray character spoils the answer behind it.
    if (rxBuffer_.size() > kMaxAnswer)
        rxBuffer_.clear();
    return StepResult::Continue;
}

std::size_t LoaderDialogue::OnChars(std::string_view chars) {
    std::size_t handled = 0;
    while (handled < chars.size()) {
        const StepResult step = OnChar(chars[handled]);
        ++handled;
        if (step == StepResult::LeaveHandler)
            break;
    }
    return handled;
}

void LoaderDialogue::OnStartRepeatTick(bool portOpen) {
    rxBuffer_.clear();
    if (portOpen)
        SendText(loader_msg::kStart);
}

std::optional<std::string> LoaderDialogue::OnWatchdogEnd() {
    const bool brokenOff = started_ && !finished_;
    started_ = false;
    if (!brokenOff)
        return std::nullopt;
    return "Загрузка прервана: подтверждено блоков " + std::to_string(blockIndex_) + " из " +
           std::to_string(blockCount_);
}

void LoaderDialogue::OnReady() {
    if (hooks_.disableFlashButton)
        hooks_.disableFlashButton();
    if (hooks_.stopStartRepeatTimer)
        hooks_.stopStartRepeatTimer();
    rxBuffer_.clear();
    // A ready signal after the last block (or before any start) has no block to
    // answer with: there is none beyond the image, and the store has no line 256.
    if (image_ == nullptr || blockIndex_ >= blockCount_)
        return;
    SendHead();
}

void LoaderDialogue::OnHeadOk() {
    rxBuffer_.clear();
    // The block of this loading's last head, whatever the phase; before the
    // first head there is nothing to send.
    if (!blockTaken_)
        return;
    SendText(loader_msg::kCheck);
    SendBytes(blockBuffer_.data() + block_layout::kCheckFirst, block_layout::kCheckSize);
    SendText(loader_msg::kData);
    SendBytes(blockBuffer_.data() + block_layout::kDataFirst, block_layout::kDataSize);
}

LoaderDialogue::StepResult LoaderDialogue::OnWritten() {
    rxBuffer_.clear();
    ++blockIndex_;
    if (blockIndex_ >= blockCount_) {
        finished_ = true;
        Log("Loading is finished!!!!");
        SendText(loader_msg::kEnd);
        return StepResult::LeaveHandler;
    }
    SetLabel(LabelColour::Yellow);
    Log("Loading is " + std::to_string(ProgressPercent(blockIndex_, blockCount_)) + "%");
    SendHead();
    return StepResult::Continue;
}

void LoaderDialogue::SendHead() {
    blockBuffer_ = image_->Line(blockIndex_);
    blockTaken_ = true;
    std::array<std::uint8_t, block_layout::kHeadSize + 2> frame{};
    for (int i = 0; i < block_layout::kHeadSize; ++i)
        frame[i] = blockBuffer_[block_layout::kHeadFirst + i];
    const std::uint16_t code = Crc16(frame.data(), block_layout::kHeadSize);
    frame[block_layout::kHeadSize] = std::uint8_t(code & 0xFF); // low byte first
    frame[block_layout::kHeadSize + 1] = std::uint8_t(code >> 8);
    SendText(loader_msg::kHead);
    SendBytes(frame.data(), frame.size());
}

void LoaderDialogue::SendBytes(const std::uint8_t* data, std::size_t size) {
    if (hooks_.send)
        hooks_.send(data, size);
}

void LoaderDialogue::SendText(std::string_view text) {
    SendBytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void LoaderDialogue::Log(const std::string& line) {
    if (hooks_.log)
        hooks_.log(line);
}

void LoaderDialogue::SetLabel(LabelColour colour) {
    if (hooks_.setLabelColour)
        hooks_.setLabelColour(colour);
}

// The dialogue with the controller's boot loader. It is fed received characters
// and timer ticks and answers through hooks: bytes to write, log lines, the
// colour of the "LOADER" label. It owns no port and no timer; the window (or a
// command-line front end) wires it to the loader port, the watchdog (2000 ms,
// restarted by every received character) and the start-repeat timer (1000 ms,
// one-shot).
#pragma once

#include "firmware_image.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

enum class LabelColour { Green, Yellow, Red };

struct LabelRgb {
    std::uint8_t red, green, blue;
};

// Green after "APL", yellow while progress is reported, red when the watchdog
// ends a loading that did not finish (the session sets that one).
constexpr LabelRgb RgbOf(LabelColour colour) {
    switch (colour) {
    case LabelColour::Green: return LabelRgb{0, 128, 0};
    case LabelColour::Yellow: return LabelRgb{255, 255, 0};
    case LabelColour::Red: return LabelRgb{255, 0, 0};
    }
    return LabelRgb{255, 255, 0};
}

// What the window supplies. An empty hook is skipped.
struct LoaderHooks {
    // One write to the loader port, returning when it has completed. May throw
    // (the port's error); the exception leaves the dialogue's operation.
    std::function<void(const std::uint8_t* data, std::size_t size)> send;
    // Adds one line at the end of the log pane.
    std::function<void(const std::string& line)> log;
    std::function<void(LabelColour)> setLabelColour;
    // "SPM": the boot loader has answered, "Прошить" goes disabled and the
    // start request is not repeated.
    std::function<void()> disableFlashButton;
    std::function<void()> stopStartRepeatTimer;
    // Every received character restarts the watchdog; sending never does.
    std::function<void()> restartWatchdog;
};

class LoaderDialogue {
public:
    enum class StepResult {
        Continue,
        // "SPM", "APL" or the last "OW" was handled: leave the received-characters
        // handler; the characters still waiting are for the next notification.
        LeaveHandler,
    };

    explicit LoaderDialogue(LoaderHooks hooks) : hooks_(std::move(hooks)) {}

    // Begins a loading of blocks 0..blockCount-1 of image, which must stay alive
    // and unchanged while the loading runs: clears the receive buffer and the
    // block buffer and sends "ASP". Throws std::invalid_argument, sending nothing, unless blockCount is
    // 1..256. A throwing send leaves the loading started.
    void Start(const FirmwareImage& image, int blockCount);

    // One received character; nullopt is a failed read (nothing is appended, the
    // answers are still compared). The caller handles the waiting characters one
    // by one and stops when LeaveHandler comes back.
    StepResult OnChar(std::optional<char> ch);

    // OnChar over chars until one leaves the handler. Returns how many were
    // handled; the rest belong to the next notification.
    std::size_t OnChars(std::string_view chars);

    // The start-repeat timer fired (the caller has disabled it): clears the
    // receive buffer and, if the loader port is open, sends "ASP" again.
    void OnStartRepeatTick(bool portOpen);

    // The watchdog fired and ends the loading. When a loading was started and did
    // not reach "Loading is finished!!!!", returns the line the caller adds to the
    // log: "Загрузка прервана: подтверждено блоков K из N" (K blocks answered
    // "OW" of N). Either way the loading counts as ended afterwards.
    [[nodiscard]] std::optional<std::string> OnWatchdogEnd();

    const std::string& LoaderRxBuffer() const { return rxBuffer_; }
    int BlockIndex() const { return blockIndex_; }
    int BlockCount() const { return blockCount_; }
    bool Started() const { return started_; }
    bool Finished() const { return finished_; }
    const BlockBytes& BlockBuffer() const { return blockBuffer_; }

    // k of n blocks in per cent, to the nearest integer, an exact half to the
    // even neighbour (23 of 40 is 58, 109 of 200 is 54). n > 0.
    static int ProgressPercent(int k, int n);

private:
    void SendBytes(const std::uint8_t* data, std::size_t size);
    void SendText(std::string_view text);
    void Log(const std::string& line);
    void SetLabel(LabelColour colour);

    void OnReady();
    void OnHeadOk();
    StepResult OnWritten();
    void SendHead();

    LoaderHooks hooks_;
    const FirmwareImage* image_ = nullptr;
    std::string rxBuffer_;
    BlockBytes blockBuffer_{};
    bool blockTaken_ = false; // blockBuffer_ holds a block of this loading
    int blockIndex_ = 0;
    int blockCount_ = 0;
    bool started_ = false;
    bool finished_ = false;
};

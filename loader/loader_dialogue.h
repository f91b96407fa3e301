// The dialogue with the controller's boot loader. It is fed received
// characters and timer ticks and hands back what to do: the writes for the
// loader port, in order, and what happened, as a typed event. It owns no port,
// no timer and no text; the session wires it to the loader port, the watchdog
// (2000 ms, restarted by every received character) and the start-repeat timer
// (1000 ms, one-shot, stopped by BootLoaderReady).
#pragma once

#include "firmware_image.h"
#include "loader_events.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One write to the loader port: a message's name and its payload are two.
using LoaderWrite = std::vector<std::uint8_t>;

// What one received character asks of the caller.
struct LoaderStep {
    // Written in this order, each once the one before has completed. A failed
    // write ends the step: the dialogue's state is already as if it had gone.
    std::vector<LoaderWrite> writes;
    std::optional<LoaderEvent> event; // reported before the writes go out
    // "SPM", "APL" or the last "OW": leave the received-characters handler;
    // the characters still waiting are for the next notification.
    bool leaveHandler = false;
};

class LoaderDialogue {
public:
    // Begins a loading of blocks 0..blockCount-1 of image, which must stay alive
    // and unchanged while the loading runs: clears the receive buffer and the
    // block buffer and returns "ASP" to send. Throws std::invalid_argument
    // unless blockCount is 1..256.
    std::vector<LoaderWrite> Start(const FirmwareImage& image, int blockCount);

    // One received character; nullopt is a failed read (nothing is appended, the
    // answers are still compared). The caller restarts the watchdog for every
    // one, handles the waiting characters one by one and stops when a step
    // says leaveHandler.
    LoaderStep OnChar(std::optional<char> ch);

    // The start-repeat timer fired (the caller has disabled it): clears the
    // receive buffer and, if the loader port is open, returns "ASP" again.
    std::vector<LoaderWrite> OnStartRepeatTick(bool portOpen);

    // The watchdog fired and ends the attempt: Finished, BrokenOff (K blocks
    // answered "OW" of N, and why as far as the answers tell: never answered,
    // stopped, or its last answer refused a block) or NotStarted. Either way
    // the loading counts as ended afterwards.
    LoaderOutcome OnWatchdogEnd();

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
    void OnHeadOk(LoaderStep& step);
    void OnWritten(LoaderStep& step);
    void SendHead(LoaderStep& step);

    const FirmwareImage* image_ = nullptr;
    std::string rxBuffer_;
    BlockBytes blockBuffer_{};
    bool blockTaken_ = false; // blockBuffer_ holds a block of this loading
    int blockIndex_ = 0;
    int blockCount_ = 0;
    bool started_ = false;
    bool finished_ = false;
    bool answered_ = false;                      // a character came since Start
    LoaderRefusal lastRefusal_ = LoaderRefusal::None; // since the last answer that went on
};

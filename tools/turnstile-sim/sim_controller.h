// The turnstile controller as seen from its serial line, with its boot loader.
// Fed the bytes it receives and the time (ms, from any fixed origin), it queues
// what it sends with the time each message is due. It does no I/O and never
// sleeps: the caller takes due messages off the queue and puts them on a line.
#pragma once

#include "sim_boot_loader.h"
#include "sim_card.h"
#include "sim_key.h"
#include "turniket_types.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct SimAction {
    enum class Kind {
        Send,       // put bytes on the line
        DropLine,   // close the line, as if the cable were pulled
        ReopenLine, // offer the line again
    };
    Kind kind = Kind::Send;
    std::int64_t dueMs = 0;
    ByteString bytes;
    // The card whose report ("POS") this is, as an index in Cards(); -1: none.
    std::ptrdiff_t cardReport = -1;
    // What the log shows in place of the bytes (an echo of the key); empty:
    // the bytes.
    std::string shown;
};

// A line that echoes: each message the controller takes goes back at once,
// ahead of its answer, whole or with a fault at its at-th byte (from 1): the
// byte lost, changed, doubled, or a noise byte after it.
struct SimEcho {
    enum class Shape { Off, Exact, Drop, Change, Double, Noise };
    Shape shape = Shape::Off;
    std::size_t at = 0;
};

enum class SimRole { Controller, Loader };

// Faults apply to answers, the messages sent in reply to what was received;
// cards, reports and noise that the operator asks for go out as asked.
struct SimFaults {
    bool silent = false;       // answer nothing
    std::int64_t delayMs = 0;  // answer this much later
    ByteString stray;          // sent in front of the next answer, once
    int corruptIn = 0;         // the n-th next answer gets its last byte spoilt; 0 = none
    SimEcho echo;              // the line's, sent also when silent
};

// A card presented at a reader, and the commands that answered it.
struct SimCardRecord {
    SimCard card;
    std::vector<std::string> answers; // "A25", "A15" or "SAV", in order of arrival
};

class SimController {
public:
    SimController();

    // Told about what happens, for a console log; never carries the key.
    std::function<void(const std::string&)> onLog;
    // Called when the loader has been told to end ("SPE"): the image is complete.
    std::function<void()> onImageEnd;

    // Bytes received from the line at nowMs.
    void Feed(std::string_view bytes, std::int64_t nowMs);

    // Removes and returns the actions due at or before nowMs, in order.
    std::vector<SimAction> TakeDue(std::int64_t nowMs);
    std::optional<std::int64_t> NextDueMs() const;
    std::size_t PendingActions() const { return queue_.size(); }

    // What the operator can make the controller do.
    void PresentCard(const SimCard& card, std::int64_t nowMs);
    void SendRaw(const ByteString& bytes, std::int64_t nowMs);
    void SendNoise(std::size_t count, std::int64_t nowMs);
    void DropLine(std::int64_t dueMs);
    void ReopenLine(std::int64_t dueMs);
    // Back to the turnstile program, as after a power cycle: leaves the loader.
    void Restart();

    // Settings.
    bool SetVersion(std::string_view text); // exactly three characters
    const std::string& Version() const { return version_; }
    bool SetMode(char mode);                // '0' to '8' or 'A' to 'D'
    char Mode() const { return mode_; }
    void SetPassageDelay(std::int64_t ms) { passageDelayMs_ = ms; }
    void SetCardTimeout(bool on) { cardTimeout_ = on; }
    void SetProgramDelay(std::int64_t ms) { programDelayMs_ = ms; }
    SimFaults& Faults() { return faults_; }
    SimBootLoader& Loader() { return loader_; }
    const SimBootLoader& Loader() const { return loader_; }

    // What the controller has seen.
    SimRole Role() const { return role_; }
    // The key of the last well-formed key write. For tests only: the key is secret.
    std::optional<MifareKey> LastKey() const { return key_; }
    int KeyWrites() const { return keyWrites_; }
    int RejectedKeyWrites() const { return rejectedKeyWrites_; }
    const std::vector<SimCardRecord>& Cards() const { return cards_; }
    int GrantsWithoutCard() const { return grantsWithoutCard_; }
    std::size_t DroppedBytes() const { return droppedBytes_; }
    std::string StatusText() const;

private:
    void TakeMessages(std::int64_t nowMs);
    void OnControllerMessage(std::size_t index, std::string_view msg, std::int64_t nowMs);
    void OnLoaderMessage(std::size_t index, std::string_view msg, std::int64_t nowMs);
    void DropFront();
    void Echo(std::string_view msg, bool secret, std::int64_t nowMs);
    char NoiseByte();
    void Answer(ByteString bytes, std::int64_t nowMs, std::int64_t afterMs = 0);
    void RecordCardAnswer(std::string_view answer);
    void Schedule(SimAction action);
    void Log(const std::string& line) const;

    SimRole role_ = SimRole::Controller;
    ByteString rx_;
    std::int64_t lastRxMs_ = 0;
    std::deque<SimAction> queue_;

    std::string version_ = "1.0";
    char mode_ = '1';
    std::int64_t passageDelayMs_ = 300;
    std::int64_t programDelayMs_ = 0;
    bool cardTimeout_ = false;
    SimFaults faults_;
    SimBootLoader loader_;

    std::optional<MifareKey> key_;
    int keyWrites_ = 0;
    int rejectedKeyWrites_ = 0;
    std::vector<SimCardRecord> cards_;
    // The console answers cards in the order their reports went out: the
    // first cardsReported_ cards have gone out, and cardsAnswered_ of them,
    // counted from the first, have had an answer.
    std::size_t cardsReported_ = 0;
    std::size_t cardsAnswered_ = 0;
    int grantsWithoutCard_ = 0;
    std::size_t droppedBytes_ = 0;
    std::uint32_t noiseState_ = 0x2545F491u;
};

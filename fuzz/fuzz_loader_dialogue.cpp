// The boot-loader dialogue fed any byte stream: LoaderDialogue started on a
// small random image, with start-repeat ticks and failed reads mixed in. After
// every step the receive buffer holds at most 3 characters, the writes form
// whole messages ("ASP", "SPE", "GA" + 12 bytes whose last two are the CRC-16
// of the first ten, "CR" + 2 then "D" + 256), heads come only from lines
// 0..BlockCount-1, and writes, the events' log lines and label colours are
// exactly those of a plain second reading (reference_loader.h). At the end the
// watchdog's line is compared too.
//
// Input: byte 0 gives BlockCount 1 + (byte % 8), byte 1 seeds the image bytes,
// the rest is the stream: FE FE is the byte FE; FE 00 is a start-repeat tick
// with the port open, FE 01 one with the port closed; FE followed by any other
// byte is one failed read (both bytes are used up); a last lone FE is a failed
// read too.
#include "check_codes.h"
#include "firmware_image.h"
#include "fuzz_check.h"
#include "loader_dialogue.h"
#include "loader_texts.h"
#include "reference_loader.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using fuzz::Hex;
using fuzz::LoaderEffects;

constexpr unsigned char kEscape = 0xFE;
constexpr std::uint8_t kOutsideImage = 0xEE; // every line beyond BlockCount

FirmwareImage* gImage = nullptr;

struct Event {
    enum Kind { Char, Tick } kind;
    std::optional<char> ch;
    bool portOpen = false;
};

std::vector<Event> SplitStream(const std::uint8_t* data, std::size_t size) {
    std::vector<Event> events;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] != kEscape) {
            events.push_back({Event::Char, char(data[i])});
            continue;
        }
        const int next = i + 1 < size ? data[i + 1] : -1;
        ++i;
        if (next == kEscape)
            events.push_back({Event::Char, char(kEscape)});
        else if (next == 0 || next == 1)
            events.push_back({Event::Tick, std::nullopt, next == 0});
        else
            events.push_back({Event::Char, std::nullopt});
    }
    return events;
}

std::string Describe(const std::vector<std::string>& writes) {
    std::string out;
    for (const std::string& w : writes)
        out += "\n  " + Hex(w);
    return out.empty() ? " (none)" : out;
}

// The writes of one step must be whole messages.
template <class Facts>
void CheckMessages(const std::vector<std::string>& writes, int blockCount, const Facts& facts) {
    auto f = [&] { return facts() + "\nwrites:" + Describe(writes); };
    for (std::size_t i = 0; i < writes.size(); ++i) {
        const std::string& name = writes[i];
        if (name == "ASP" || name == "SPE") continue;
        FUZZ_CHECK(name == "GA" || name == "CR" || name == "D", f());
        FUZZ_CHECK(i + 1 < writes.size(), f()); // the payload follows in the same step
        const std::string& payload = writes[++i];
        if (name == "GA") {
            FUZZ_CHECK(payload.size() == 12, f());
            const auto* p = reinterpret_cast<const std::uint8_t*>(payload.data());
            const std::uint16_t crc = fuzz::RefCrc16(p, 10);
            FUZZ_CHECK(p[10] == (crc & 0xFF) && p[11] == (crc >> 8), f());
            // Line n's head begins with n and a marker that no line outside the
            // image carries.
            FUZZ_CHECK(p[1] != kOutsideImage && p[0] < blockCount, f());
        } else if (name == "CR") {
            FUZZ_CHECK(payload.size() == 2, f());
            FUZZ_CHECK(i + 2 < writes.size() && writes[i + 1] == "D", f());
        } else {
            FUZZ_CHECK(payload.size() == 256, f());
        }
    }
}

void FillImage(int count, std::uint8_t seed) {
    fuzz::Rng rng(0x9E3779B97F4A7C15ULL * (seed + 1));
    for (int line = 0; line < count; ++line) {
        for (int pos = 0; pos < kBlockBytes; ++pos)
            gImage->Set(line, pos, std::uint8_t(rng.Next()));
        gImage->Set(line, 0, std::uint8_t(line));
        if (gImage->At(line, 1) == kOutsideImage) gImage->Set(line, 1, 0);
    }
}

void RestoreOutside(int count) {
    for (int line = 0; line < count; ++line)
        for (int pos = 0; pos < kBlockBytes; ++pos)
            gImage->Set(line, pos, kOutsideImage);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FUZZ_CHECK(fuzz::CheckCodesMatchPublishedValues(), "reference CRC-16 is wrong");
    gImage = new FirmwareImage;
    RestoreOutside(kMaxBlocks);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const int count = 1 + data[0] % 8;
    FillImage(count, data[1]);

    // The session's part: the writes as they go out, the event's log line and
    // the label colour the window gives it.
    LoaderEffects got;
    const auto send = [&](const std::vector<LoaderWrite>& writes) {
        for (const LoaderWrite& w : writes)
            got.writes.emplace_back(reinterpret_cast<const char*>(w.data()), w.size());
    };
    const auto take = [&](const LoaderStep& step) {
        ++got.watchdogRestarts; // every received character
        if (step.event) {
            if (step.event->kind == LoaderEventKind::BootLoaderReady) ++got.readyHooks;
            if (step.event->kind == LoaderEventKind::Applied) got.colours.push_back("green");
            if (step.event->kind == LoaderEventKind::BlockConfirmed) got.colours.push_back("yellow");
            const std::string line = LoaderLogLine(*step.event);
            if (!line.empty()) got.log.push_back(line);
        }
        send(step.writes);
    };

    LoaderDialogue dialogue;
    fuzz::ReferenceLoader model(*gImage, count);

    auto compare = [&](const LoaderEffects& want, const std::string& what) {
        auto facts = [&] {
            return what + ", " + std::to_string(count) + " blocks, BlockIndex " +
                   std::to_string(dialogue.BlockIndex()) + " (expected " +
                   std::to_string(model.Index()) + ")\nbuffer " + Hex(dialogue.LoaderRxBuffer()) +
                   " (expected " + Hex(model.Buffer()) + ")\nwrites:" + Describe(got.writes) +
                   "\nexpected writes:" + Describe(want.writes) + "\nlog lines " +
                   std::to_string(got.log.size()) + ", expected " + std::to_string(want.log.size());
        };
        FUZZ_CHECK(dialogue.LoaderRxBuffer().size() <= 3, facts());
        CheckMessages(got.writes, count, facts);
        FUZZ_CHECK(got.writes == want.writes, facts());
        FUZZ_CHECK(got.log == want.log, facts());
        FUZZ_CHECK(got.colours == want.colours, facts());
        FUZZ_CHECK(got.readyHooks == want.readyHooks, facts());
        FUZZ_CHECK(got.watchdogRestarts == want.watchdogRestarts, facts());
        FUZZ_CHECK(dialogue.LoaderRxBuffer() == model.Buffer(), facts());
        FUZZ_CHECK(dialogue.BlockIndex() == model.Index(), facts());
        FUZZ_CHECK(dialogue.BlockBuffer() == model.Block(), facts());
        got = LoaderEffects{};
    };

    send(dialogue.Start(*gImage, count));
    compare(model.Start(), "start");

    const std::vector<Event> events = SplitStream(data + 2, size - 2);
    for (std::size_t i = 0; i < events.size(); ++i) {
        const Event& e = events[i];
        if (e.kind == Event::Tick) {
            send(dialogue.OnStartRepeatTick(e.portOpen));
            compare(model.Tick(e.portOpen), "step " + std::to_string(i) + ", tick");
            continue;
        }
        const LoaderStep step = dialogue.OnChar(e.ch);
        take(step);
        const bool leave = step.leaveHandler;
        const LoaderEffects want = model.Char(e.ch);
        const std::string what = "step " + std::to_string(i) + ", character " +
                                 (e.ch ? Hex(std::string(1, *e.ch)) : "(failed read)");
        FUZZ_CHECK(leave == want.leave, what + ": leave " + std::to_string(leave));
        compare(want, what);
    }

    const std::string endLine = LoaderEndLine(dialogue.OnWatchdogEnd());
    const std::optional<std::string> end =
        endLine.empty() ? std::nullopt : std::optional<std::string>(endLine);
    const std::optional<std::string> wantEnd = model.WatchdogEnd();
    FUZZ_CHECK(end == wantEnd, "watchdog line \"" + end.value_or("(none)") + "\", expected \"" +
                                   wantEnd.value_or("(none)") + "\"");
    FUZZ_CHECK(!dialogue.Started(), "still started after the watchdog");

    RestoreOutside(count);
    return 0;
}

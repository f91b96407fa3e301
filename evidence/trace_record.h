// One line of the byte trace, as written and as read back. Plain C++ so that
// the simulator, which replays traces, reads them with the very same rules.
//
// A record is one line of UTF-8 text, fields separated by a tab:
//   milliseconds since the program started, three decimals
//   the port's name as the operator gave it (empty for the program's own events)
//   ">>" bytes sent to the controller, "<<" bytes received from it, "--" an event
// then for ">>" and "<<": the bytes as upper-case hex pairs separated by single
// blanks, a tab, and the same bytes as printable ASCII with "." for the rest;
// a key byte is "**" in hex and "*" in ASCII, and such a record ends with a
// tab and "key masked". For "--": the event in words.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class TraceDirection { Sent, Received, Event };

struct TraceRecord {
    double ms = 0;
    std::string port;
    TraceDirection direction = TraceDirection::Event;
    // Sent and Received: the bytes; a masked byte is held as 0.
    std::string bytes;
    // One flag per byte, true where the byte is a masked key byte; empty when
    // none is.
    std::vector<bool> masked;
    // Event: the words.
    std::string event;

    bool HasMask() const;
};

inline constexpr std::string_view kTraceKeyMaskedNote = "key masked";

// The line without its line end. Tabs and line ends in the port's name or the
// event's words are written as blanks, so a record stays one line.
std::string FormatTraceRecord(const TraceRecord& record);

// A line as FormatTraceRecord writes it (a trailing '\r' is allowed); nullopt
// for anything else.
std::optional<TraceRecord> ParseTraceRecord(std::string_view line);

// Finds the key bytes in what the simulator receives: the 12 bytes behind
// "KM", the key write of the turnstile link (0x41 0x11 0x40, "KM", then the 12
// key bytes). It is fed every chunk, in order, so the tag and the key are
// found however the chunks split them. The byte trace does not guess: the key
// write itself marks its bytes as secret.
class KeyWriteMask {
public:
    static constexpr std::string_view kTag = "KM";
    static constexpr int kKeyLength = 12;

    // One flag per byte of the chunk, true for a key byte; empty when the
    // chunk holds none.
    std::vector<bool> Feed(std::string_view sent);
    // A new line: a tag or key begun before does not go on.
    void Reset();

private:
    bool afterFirstTagByte_ = false;
    int keyBytesLeft_ = 0;
};

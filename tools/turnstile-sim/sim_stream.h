// Cutting the unframed byte stream that reaches the controller into messages.
// Nothing on the line marks where a message begins or ends: each message is
// known by its head and has a fixed length, and bytes that begin no known
// message are dropped one at a time until a message head lines up again.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

struct MessageForm {
    std::string_view head;
    std::size_t length; // whole message, head included
    // When set, every byte behind the head must pass it; checked as soon as the
    // byte arrives, so a malformed message is dropped without waiting for its end.
    bool (*payloadByteOk)(unsigned char) = nullptr;
};

enum class MatchKind {
    None,     // the buffer begins no message of the table
    Partial,  // the buffer is the beginning of at least one message
    Complete, // the buffer begins with a whole message
};

struct MatchResult {
    MatchKind kind = MatchKind::None;
    std::size_t index = 0; // table row of a complete message
};

MatchResult MatchMessage(std::string_view buffer, std::span<const MessageForm> table);

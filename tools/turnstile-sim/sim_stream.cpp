/*
 * Matches the front of a receive buffer against a table of fixed-length message forms. A row fits
 * when the bytes so far agree with its head and pass its payload check, and the first row that the
 * buffer fully covers wins.
 */
#include "sim_stream.h"

#include <algorithm>

namespace {
// True when buffer could be (the start of) a message of this form.
bool Fits(std::string_view buffer, const MessageForm& form) {
    // Only the bytes that have arrived are checked, so a buffer shorter than the head can still
    // fit as the start of a message.
    const std::size_t n = std::min(buffer.size(), form.length);
    const std::size_t headPart = std::min(n, form.head.size());
    if (buffer.substr(0, headPart) != form.head.substr(0, headPart)) return false;
    if (form.payloadByteOk != nullptr) {
        for (std::size_t i = form.head.size(); i < n; ++i)
            if (!form.payloadByteOk(static_cast<unsigned char>(buffer[i]))) return false;
    }
    return true;
}
} // namespace

MatchResult MatchMessage(std::string_view buffer, std::span<const MessageForm> table) {
    bool partial = false;
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (!Fits(buffer, table[i])) continue;
        // Rows are tried in table order, so an earlier complete form wins over a later one that
        // also fits.
        if (buffer.size() >= table[i].length) return {MatchKind::Complete, i};
        partial = true;
    }
    return {partial ? MatchKind::Partial : MatchKind::None, 0};
}

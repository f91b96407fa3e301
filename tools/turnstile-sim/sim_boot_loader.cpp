/*
 * Plays the boot loader's side of a firmware transfer. A head is checked and kept, a two-byte data
 * check is kept, and the next data block uses both, so each block arrives as GA, then CR, then D.
 * Accepted blocks are stored as 268-byte lines, and ImageText turns them back into hex text.
 * Refusals set on demand are not cleared by Begin. They are looked up by the session's head or
 * block count and override the real checks.
 */
#include "sim_boot_loader.h"

#include "crc16.h"
#include "hex_codec.h"
#include "key_crc16.h"

#include <utility>

namespace {
const std::uint8_t* Bytes(std::string_view s) {
    return reinterpret_cast<const std::uint8_t*>(s.data());
}

const char* RefusalName(BlockRefusal r) {
    switch (r) {
    case BlockRefusal::NC: return "NC";
    case BlockRefusal::ND: return "ND";
    case BlockRefusal::NW: return "NW";
    }
    return "?";
}
} // namespace

void SimBootLoader::Begin() {
    heads_ = 0;
    blocks_ = 0;
    head_.reset();
    dataCheck_.reset();
    lines_.clear();
}

// Heads and blocks share one map keyed by (count, is-head), so refusing head 3 and refusing block
// 3 are separate entries.
std::optional<BlockRefusal> SimBootLoader::RefusalFor(int n, bool head) const {
    const auto it = refusals_.find({n, head});
    if (it == refusals_.end()) return std::nullopt;
    return it->second;
}

std::string SimBootLoader::OnHead(std::string_view message) {
    ++heads_;
    const std::string_view frame = message.substr(2); // head and its CRC-16, low byte first
    head_.reset();
    dataCheck_.reset();
    // A refused or damaged head still counts in heads_. Both pending parts stay empty, so the D
    // that follows is answered ND.
    if (RefusalFor(heads_, true) || !CheckCrc16(Bytes(frame), kBlockHeadSize)) return "NC";
    head_ = ByteString(frame.substr(0, kBlockHeadSize));
    return "OK";
}

void SimBootLoader::OnDataCheck(std::string_view message) {
    dataCheck_ = ByteString(message.substr(2, 2));
}

std::string SimBootLoader::OnData(std::string_view message) {
    ++blocks_;
    const std::string_view data = message.substr(1, kBlockDataSize);
    // Both pending parts are taken and cleared here, so a head and a check serve at most one
    // block, even when that block is refused.
    const std::optional<ByteString> head = std::exchange(head_, std::nullopt);
    const std::optional<ByteString> check = std::exchange(dataCheck_, std::nullopt);

    // Data with no accepted head or no data check cannot be placed or checked.
    if (!head || !check) return "ND";
    const std::uint16_t code = Crc16(Bytes(data), static_cast<std::int32_t>(data.size()));
    // The check holds the CRC-16 low byte first: a CRC of 0x1234 must arrive as 0x34, then 0x12.
    const bool checkOk = static_cast<std::uint8_t>((*check)[0]) == (code & 0xFF) &&
                         static_cast<std::uint8_t>((*check)[1]) == (code >> 8);
    // A demanded refusal wins over the real data check, so a good block still gets the answer that
    // was asked for.
    if (const auto refusal = RefusalFor(blocks_, false)) return RefusalName(*refusal);
    if (!checkOk) return "ND";
    lines_.push_back(*head + ByteString(data) + *check);
    return "OW";
}

std::string SimBootLoader::ImageText() const {
    std::string text;
    // Each line takes 2 * 268 hex digits plus LF, which is 537 characters.
    text.reserve(lines_.size() * (2 * kBlockLineSize + 1));
    for (const ByteString& line : lines_) {
        text += BytesToHex(line);
        text += '\n';
    }
    return text;
}

std::string SimBootLoader::RefusalsText() const {
    if (refusals_.empty()) return "none";
    std::string text;
    for (const auto& [key, how] : refusals_) {
        if (!text.empty()) text += ", ";
        // The map orders (n, false) before (n, true), so refusals print as, for example, "block 3
        // ND, head 3 NC".
        text += (key.second ? "head " : "block ") + std::to_string(key.first) + " " + RefusalName(how);
    }
    return text;
}

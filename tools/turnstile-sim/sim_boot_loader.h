// The controller's boot loader: takes one firmware block at a time as a head
// ("GA"), a data check ("CR") and 256 data bytes ("D"), and keeps the blocks it
// programmed so that the received image can be compared with the file.
#pragma once

#include "turniket_types.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t kBlockHeadSize = 10;
inline constexpr std::size_t kBlockDataSize = 256;
inline constexpr std::size_t kBlockLineSize = kBlockHeadSize + kBlockDataSize + 2; // 268

// How a block is refused on demand: a bad head check, a bad data check, or a
// programming fault.
enum class BlockRefusal { NC, ND, NW };

class SimBootLoader {
public:
    // A new loading session (the controller entered the loader): forgets the
    // blocks of the previous session and counts blocks from 1 again.
    void Begin();

    // Each takes a whole message and returns the answer to send ("" for none).
    std::string OnHead(std::string_view message);      // "GA" + 10 head bytes + CRC-16
    void OnDataCheck(std::string_view message);        // "CR" + 2 bytes
    std::string OnData(std::string_view message);      // "D" + 256 bytes

    // Refuses the n-th head (NC) or the n-th data block (ND, NW) of every
    // session, n counted from 1.
    void Refuse(int n, BlockRefusal how) { refusals_[{n, how == BlockRefusal::NC}] = how; }
    void ClearRefusals() { refusals_.clear(); }
    std::string RefusalsText() const;

    int HeadsReceived() const { return heads_; }
    int BlocksReceived() const { return blocks_; }
    // The programmed blocks of this session, as 268-byte lines (head, data,
    // data check), in the order they were programmed.
    const std::vector<ByteString>& Lines() const { return lines_; }
    // The same as the text of a firmware file: 536 hex digits and LF per line.
    std::string ImageText() const;

private:
    std::optional<BlockRefusal> RefusalFor(int n, bool head) const;

    std::map<std::pair<int, bool>, BlockRefusal> refusals_; // (n, head?) -> answer
    int heads_ = 0;
    int blocks_ = 0;
    std::optional<ByteString> head_;      // accepted head awaiting its data
    std::optional<ByteString> dataCheck_; // "CR" bytes awaiting their data
    std::vector<ByteString> lines_;
};

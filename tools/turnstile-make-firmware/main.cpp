// turnstile-make-firmware: writes a demo firmware image file of a given number
// of blocks. The image is test data: its blocks are pseudo-random, for the
// simulator and the tests, never for a real controller.
#include "firmware_maker.h"
#include "sim_text.h"
#include "tool_command_line.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

namespace {
constexpr const char* kProgram = "turnstile-make-firmware";
// Passed to Parse, which prints this for --help in place of CLI11's own text.
constexpr const char* kUsage =
    "usage: turnstile-make-firmware BLOCKS [--seed N] [--output PATH]\n"
    "Writes BLOCKS (1 to 256) lines of 536 hex digits: a 10-byte head (block\n"
    "number, address, block count), 256 pseudo-random data bytes from the seed\n"
    "(default 1), and the CRC-16 of the data, low byte first. Without --output\n"
    "the image goes to standard output. The image is test data for the simulator\n"
    "and the tests: never load it into a real controller.\n"
    "  --seed N              the seed, 0 to 4294967295\n"
    "  -o, --output PATH     the file to write\n"
    "  -h, --help            this text\n"
    "  --version             the program's version\n";
} // namespace

int main(int argc, char** argv) {
    CLI::App app;
    tool_command_line::Prepare(app, kProgram);
    std::string blocksText;
    std::string seedText;
    std::string output;
    app.add_option("BLOCKS", blocksText, "1 to 256");
    app.add_option("--seed", seedText, "the seed");
    app.add_option("-o,--output", output, "the file to write");
    // Help, version and a wrong line end the program here, with the status Parse gives.
    if (const auto done = tool_command_line::Parse(app, kProgram, argc, argv, kUsage)) return *done;

    // An empty seed text leaves the default of 1.
    std::uint64_t seed = 1;
    if (!seedText.empty()) {
        // The upper bound passed to ParseNumber keeps the seed within 32 bits, so the cast below
        // loses nothing.
        const auto v = ParseNumber(seedText, 0xFFFFFFFFu);
        if (!v) return tool_command_line::Refuse(kProgram, "--seed takes a number from 0 to 4294967295");
        seed = *v;
    }
    // The seed is checked first, so a bad seed is reported even when BLOCKS is also missing.
    if (blocksText.empty()) return tool_command_line::Refuse(kProgram, "BLOCKS missing");
    const std::optional<std::uint64_t> blocks = ParseNumber(blocksText, kMaxFirmwareBlocks);
    // Zero is refused here, apart from the upper bound of kMaxFirmwareBlocks given to ParseNumber.
    if (!blocks || *blocks == 0) return tool_command_line::Refuse(kProgram, "BLOCKS must be 1 to 256");

    // The whole image is built in memory before any output is touched, so a refusal above writes
    // nothing.
    const std::string text = MakeFirmwareText(static_cast<int>(*blocks), static_cast<std::uint32_t>(seed));
    if (output.empty()) {
        std::cout << text << std::flush;
        // Exit 1 when standard output failed, for example when it is a closed pipe.
        return std::cout ? 0 : 1;
    }
    // Binary mode writes the LF line ends unchanged, and trunc replaces an existing file.
    std::ofstream file(output, std::ios::binary | std::ios::trunc);
    file << text;
    // Closing before the check lets a failed final flush show in the stream's state.
    file.close();
    if (!file) {
        std::cerr << "turnstile-make-firmware: cannot write " << output << "\n";
        return 1;
    }
    return 0;
}

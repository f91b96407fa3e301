// turnstile-make-firmware: writes a demo firmware image file of a given number of blocks.
#include "firmware_maker.h"
#include "sim_text.h"
#include "turnstile_version.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

namespace {
// With an error: the error and the usage on standard error, exit code 2.
// Without (--help): the usage on standard output, exit code 0.
int Usage(const char* error) {
    std::ostream& out = error != nullptr ? std::cerr : std::cout;
    if (error != nullptr) out << "turnstile-make-firmware: " << error << "\n";
    out << "usage: turnstile-make-firmware BLOCKS [--seed N] [--output PATH]\n"
           "Writes BLOCKS (1 to 256) lines of 536 hex digits: a 10-byte head (block\n"
           "number, address, block count), 256 pseudo-random data bytes from the seed\n"
           "(default 1), and the CRC-16 of the data, low byte first. Without --output\n"
           "the image goes to standard output.\n"
           "  --help     this text\n"
           "  --version  the program's version\n";
    return error != nullptr ? 2 : 0;
}
} // namespace

int main(int argc, char** argv) {
    std::optional<std::uint64_t> blocks;
    std::uint64_t seed = 1;
    std::string output;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") return Usage(nullptr);
        if (arg == "--version") {
            std::cout << "turnstile-make-firmware " << TURNSTILE_VERSION << "\n";
            return 0;
        }
        if (arg == "--seed" || arg == "--output" || arg == "-o") {
            if (i + 1 >= argc) return Usage("option needs a value");
            const std::string value = argv[++i];
            if (arg == "--seed") {
                const auto v = ParseNumber(value, 0xFFFFFFFFu);
                if (!v) return Usage("--seed takes a number from 0 to 4294967295");
                seed = *v;
            } else {
                output = value;
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            const std::string unknown = "unknown option " + arg;
            return Usage(unknown.c_str());
        } else if (!blocks) {
            blocks = ParseNumber(arg, kMaxFirmwareBlocks);
            if (!blocks || *blocks == 0) return Usage("BLOCKS must be 1 to 256");
        } else {
            return Usage("unexpected argument");
        }
    }
    if (!blocks) return Usage("BLOCKS missing");

    const std::string text = MakeFirmwareText(static_cast<int>(*blocks), static_cast<std::uint32_t>(seed));
    if (output.empty()) {
        std::cout << text << std::flush;
        return std::cout ? 0 : 1;
    }
    std::ofstream file(output, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (!file) {
        std::cerr << "turnstile-make-firmware: cannot write " << output << "\n";
        return 1;
    }
    return 0;
}

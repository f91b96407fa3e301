// turnstile-make-keyfile: writes a 16-byte key file that the console can load.
//
//   turnstile-make-keyfile --settings FILE [--synchro 16HEX] --key 12HEX|- --out FILE [--force]
//
// --synchro is the file's bytes 0..7 as written (N1 then N2, each least
// significant byte first); a random one is drawn when it is left out.
// --key - reads the key's twelve digits from the first line of standard input,
// so that it need not stand on the command line. Nothing of either key is
// printed. An existing --out file is replaced only with --force, and never
// when it is the settings file itself.
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

#include "key_block.h"
#include "key_file.h"
#include "key_settings.h"
#include "regular_file.h"
#include "turnstile_version.h"
#include "wipe.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: turnstile-make-keyfile --settings FILE [--synchro 16HEX] --key 12HEX|- --out FILE [--force]\n"
    "Writes a 16-byte key file holding the MIFARE key, encrypted with the key settings.\n"
    "  --settings FILE   the deployment's key settings ([keys] gamma_sbox, key_file_key)\n"
    "  --synchro 16HEX   the file's bytes 0..7 (default: drawn at random)\n"
    "  --key 12HEX|-     the key; - reads it from the first line of standard input\n"
    "  --out FILE        the key file to write; an existing file is kept\n"
    "  --force           replace an existing --out file (never the settings file)\n"
    "  --help            this text\n"
    "  --version         the program's version\n";

// A key line is twelve digits and a line end; anything much longer is not one,
// and an endless input is not read on.
constexpr std::size_t kMaxKeyLine = 64;

int Usage(const std::string& error = {}) {
    if (!error.empty())
        std::cerr << "turnstile-make-keyfile: " << error << '\n';
    std::cerr << kUsage;
    return 2;
}

template <std::size_t N>
bool DecodeHex(std::string_view text, std::array<std::uint8_t, N>& bytes) {
    if (text.size() != 2 * N)
        return false;
    bool failed = false;
    for (std::size_t i = 0; i < N && !failed; ++i)
        ParseHexByte(text.substr(2 * i, 2), bytes[i], failed);
    return !failed;
}

std::uint32_t Le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

struct Args {
    std::map<std::string, std::string> values;
    bool force = false;
    bool help = false;
    bool version = false;
};

// Returns an error text, empty when the arguments are good.
std::string ParseArgs(int argc, char** argv, Args& args) {
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--help" || name == "-h") {
            args.help = true;
        } else if (name == "--version") {
            args.version = true;
        } else if (name == "--force") {
            args.force = true;
        } else if (name == "--settings" || name == "--synchro" || name == "--key" ||
                   name == "--out") {
            if (i + 1 >= argc)
                return name + " needs a value";
            if (args.values.count(name) != 0)
                return name + " is given twice";
            args.values[name] = argv[++i];
        } else if (name.size() > 1 && name[0] == '-') {
            return "unknown option " + name;
        } else {
            return "unexpected argument " + name;
        }
    }
    if (args.help || args.version)
        return {};
    for (const char* required : {"--settings", "--key", "--out"})
        if (args.values.count(required) == 0)
            return std::string(required) + " is missing";
    return {};
}

// At most one short line: the key's digits without the line end. False when the
// input ends before any character or the line is longer than a key line can be.
bool ReadKeyLine(std::istream& in, std::string& line) {
    line.clear();
    line.reserve(kMaxKeyLine + 1); // no reallocation leaves a copy behind
    char c = 0;
    while (in.get(c) && c != '\n') {
        if (line.size() == kMaxKeyLine)
            return false;
        line.push_back(c);
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

// Why out may not be written, or empty when it may. An existing file is kept
// unless force; the settings file (by any name or link) never is replaced.
std::string RefuseOutput(const std::string& out, const std::string& settings, bool force) {
    std::error_code ec;
    const fs::path outPath(out);
    if (!fs::exists(fs::symlink_status(outPath, ec)))
        return {};
    if (fs::equivalent(outPath, fs::path(settings), ec))
        return out + " is the settings file; it is never replaced";
    if (!IsRegularFile(outPath))
        return out + " exists and is not a regular file";
    if (!force)
        return out + " exists; --force replaces it";
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    Args args;
    if (const std::string error = ParseArgs(argc, argv, args); !error.empty())
        return Usage(error);
    if (args.help) {
        std::cout << kUsage;
        return 0;
    }
    if (args.version) {
        std::cout << "turnstile-make-keyfile " << TURNSTILE_VERSION << '\n';
        return 0;
    }
    const std::string& out = args.values["--out"];
    const std::string& settingsPath = args.values["--settings"];
    if (const std::string refusal = RefuseOutput(out, settingsPath, args.force); !refusal.empty()) {
        WipeString(args.values["--key"]);
        std::cerr << "turnstile-make-keyfile: " << refusal << '\n';
        return 1;
    }

    std::array<std::uint8_t, 8> synchro{};
    if (args.values.count("--synchro") != 0) {
        if (!DecodeHex(args.values["--synchro"], synchro)) {
            std::cerr << "turnstile-make-keyfile: --synchro must be 16 hexadecimal digits\n";
            return 2;
        }
    } else {
        std::random_device random;
        for (std::uint8_t& b : synchro)
            b = std::uint8_t(random());
    }

    std::string keyText = args.values["--key"];
    WipeString(args.values["--key"]);
    if (keyText == "-" && !ReadKeyLine(std::cin, keyText))
        WipeString(keyText);
    MifareKey plainKey{};
    const bool keyOk = DecodeHex(keyText, plainKey);
    WipeString(keyText);
    if (!keyOk) {
        std::cerr << "turnstile-make-keyfile: the key must be 12 hexadecimal digits\n";
        return 2;
    }

    const KeySettingsResult settings = LoadKeySettings(settingsPath);
    if (!settings.ok) {
        WipeBytes(plainKey.data(), plainKey.size());
        std::cerr << "turnstile-make-keyfile: " << settings.error << '\n';
        return 1;
    }

    KeyFileBytes file = MakeKeyFile(Le32(&synchro[0]), Le32(&synchro[4]), plainKey,
                                    settings.settings);
    WipeBytes(plainKey.data(), plainKey.size());

    // "x" creates the file only if it does not exist yet, so a file made since
    // the check above is kept too.
    std::FILE* stream = std::fopen(out.c_str(), args.force ? "wb" : "wbx");
    bool written = stream != nullptr && std::fwrite(file.data(), 1, file.size(), stream) == file.size();
    if (stream != nullptr && std::fclose(stream) != 0)
        written = false;
    WipeBytes(file.data(), file.size());
    if (!written) {
        std::cerr << "turnstile-make-keyfile: cannot write " << out << '\n';
        return 1;
    }
    std::cout << "turnstile-make-keyfile: wrote " << kKeyFileSize << " bytes to " << out << '\n';
    return 0;
}

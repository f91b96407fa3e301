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
#include "key_texts.h"
#include "regular_file.h"
#include "tool_command_line.h"
#include "wipe.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kProgram = "turnstile-make-keyfile";
constexpr const char* kUsage =
    "usage: turnstile-make-keyfile --settings FILE [--synchro 16HEX] --key 12HEX|- --out FILE [--force]\n"
    "Writes a 16-byte key file holding the MIFARE key, encrypted with the key settings.\n"
    "For trying and testing the key loading: a site's real key files come from its own process.\n"
    "  --settings FILE   the deployment's key settings ([keys] gamma_sbox, key_file_key)\n"
    "  --synchro 16HEX   the file's bytes 0..7 (default: drawn at random)\n"
    "  --key 12HEX|-     the key; - reads it from the first line of standard input\n"
    "  --out FILE        the key file to write; an existing file is kept\n"
    "  --force           replace an existing --out file (never the settings file)\n"
    "  -h, --help        this text\n"
    "  --version         the program's version\n";

// A key line is twelve digits and a line end; anything much longer is not one,
// and an endless input is not read on.
constexpr std::size_t kMaxKeyLine = 64;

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
};

// The options into args; the exit status when the program is done (help,
// version, a wrong line), nothing when it should run. The key given on the
// command line is wiped from the parser's own copy.
std::optional<int> ParseArgs(int argc, char** argv, Args& args) {
    CLI::App app;
    tool_command_line::Prepare(app, kProgram);
    for (const char* name : {"--settings", "--synchro", "--key", "--out"})
        app.add_option(name, args.values[name]);
    app.add_flag("--force", args.force);
    const std::optional<int> done = tool_command_line::Parse(app, kProgram, argc, argv, kUsage);
    for (const std::string& copy : app.get_option("--key")->results())
        WipeString(const_cast<std::string&>(copy));
    for (auto it = args.values.begin(); it != args.values.end();) {
        if (app.get_option(it->first)->count() == 0) it = args.values.erase(it);
        else ++it;
    }
    if (done) return done;
    for (const char* required : {"--settings", "--key", "--out"})
        if (args.values.count(required) == 0)
            return tool_command_line::Refuse(kProgram, std::string(required) + " is missing");
    return std::nullopt;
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
    if (const std::optional<int> done = ParseArgs(argc, argv, args)) {
        WipeString(args.values["--key"]);
        return *done;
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
        std::cerr << "turnstile-make-keyfile: " << KeyRefusalText(settings.refused) << '\n';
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

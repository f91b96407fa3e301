// make-keyfile: writes a 16-byte key file that the console can load.
//
//   make-keyfile --settings FILE [--synchro 16HEX] --key 12HEX|- --out FILE
//
// --synchro is the file's bytes 0..7 as written (N1 then N2, each least
// significant byte first); a random one is drawn when it is left out.
// --key - reads the key's twelve digits from the first line of standard input,
// so that it need not stand on the command line. Nothing of either key is
// printed.
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "key_block.h"
#include "key_file.h"
#include "key_settings.h"
#include "wipe.h"

namespace {

int Usage() {
    std::cerr << "usage: make-keyfile --settings FILE [--synchro 16HEX] --key 12HEX|- "
                 "--out FILE\n";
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

std::optional<std::map<std::string, std::string>> ParseArgs(int argc, char** argv) {
    std::map<std::string, std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if ((name != "--settings" && name != "--synchro" && name != "--key" && name != "--out") ||
            i + 1 >= argc || args.count(name) != 0)
            return std::nullopt;
        args[name] = argv[++i];
    }
    if (args.count("--settings") == 0 || args.count("--key") == 0 || args.count("--out") == 0)
        return std::nullopt;
    return args;
}

}  // namespace

int main(int argc, char** argv) {
    auto args = ParseArgs(argc, argv);
    if (!args)
        return Usage();

    std::array<std::uint8_t, 8> synchro{};
    if (args->count("--synchro") != 0) {
        if (!DecodeHex((*args)["--synchro"], synchro)) {
            std::cerr << "make-keyfile: --synchro must be 16 hexadecimal digits\n";
            return 2;
        }
    } else {
        std::random_device random;
        for (std::uint8_t& b : synchro)
            b = std::uint8_t(random());
    }

    std::string keyText = (*args)["--key"];
    WipeString((*args)["--key"]);
    if (keyText == "-" && !std::getline(std::cin, keyText))
        keyText.clear();
    if (!keyText.empty() && keyText.back() == '\r')
        keyText.pop_back();
    MifareKey plainKey{};
    const bool keyOk = DecodeHex(keyText, plainKey);
    WipeString(keyText);
    if (!keyOk) {
        std::cerr << "make-keyfile: the key must be 12 hexadecimal digits\n";
        return 2;
    }

    const KeySettingsResult settings = LoadKeySettings((*args)["--settings"]);
    if (!settings.ok) {
        WipeBytes(plainKey.data(), plainKey.size());
        std::cerr << "make-keyfile: " << settings.error << '\n';
        return 1;
    }

    KeyFileBytes file = MakeKeyFile(Le32(&synchro[0]), Le32(&synchro[4]), plainKey,
                                    settings.settings);
    WipeBytes(plainKey.data(), plainKey.size());

    const std::string& out = (*args)["--out"];
    std::ofstream stream(out, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    stream.close();
    WipeBytes(file.data(), file.size());
    if (!stream) {
        std::cerr << "make-keyfile: cannot write " << out << '\n';
        return 1;
    }
    std::cout << "make-keyfile: wrote " << kKeyFileSize << " bytes to " << out << '\n';
    return 0;
}

// The gamma's counter and runs against the second derivation, and key files
// made, written to disk and read back: binary all the way, for a key file
// holds any byte (Ctrl-Z and CR LF among them).
#include "binary_file.h"
#include "core_cases.h"
#include "core_check.h"
#include "gamma_cases.h"
#include "gamma_reference.h"
#include "gost_gamma.h"
#include "key_file.h"
#include "key_texts.h"
#include "scratch_dir.h"

#include <fstream>
#include <string>
#include <vector>

using core_check::Hex;
using core_check::Hex32;

namespace {

// Views the key file's bytes as a std::string, byte for byte, so they can be passed to ReadKeyFile
// and Hex.
std::string Text(const KeyFileBytes& bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Writes the key as upper-case hex with no separators: A0 A1 … A5 gives "A0A1A2A3A4A5", the form
// heldKey.Text() is compared with.
std::string KeyHex(const MifareKey& key) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (std::uint8_t b : key) {
        out += kDigits[b >> 4];
        out += kDigits[b & 0xF];
    }
    return out;
}

// Writes in binary and truncating mode, so bytes such as Ctrl-Z or CR LF reach the disk as given.
// close() comes before the check, so a failed flush also counts.
void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::out | std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    CORE_CHECK(out.good(), std::string("cannot write a scratch file"));
}

// Key files whose synchro holds the bytes a text-mode read spoils: Ctrl-Z
// (ends the read on Windows), CR LF (becomes LF) and a lone LF.
struct DiskKeyCase {
    const char* name;
    std::uint32_t n1, n2;
};
constexpr DiskKeyCase kDiskKeyCases[] = {
    {"Ctrl-Z first, then LF and CR LF", 0x0A0D0A1Au, 0x01020304u},
    {"CR LF then Ctrl-Z", 0x1A0A0D41u, 0x0D0A0D0Au},
};

} // namespace

void AddKeyCases() {
    for (const test_cases::CounterUpdateCase& c : test_cases::kCounterUpdateCases) {
        core_check::AddCase(std::string("gamma counter: ") + c.name, [c] {
            std::uint32_t a = c.n1;
            std::uint32_t b = c.n2;
            // Updates both words in place; the case checks both results together against the
            // table.
            GammaCounterUpdate(a, b);
            CORE_CHECK(a == c.n1After && b == c.n2After,
                       "from " + Hex32(c.n1) + " " + Hex32(c.n2) + ": expected " + Hex32(c.n1After) +
                           " " + Hex32(c.n2After) + ", got " + Hex32(a) + " " + Hex32(b));
        });
    }
    for (const test_cases::GammaRunCase& c : test_cases::kGammaRunCases) {
        core_check::AddCase(std::string("gamma run: ") + c.name, [c] {
            const GammaSBox sbox = test_cases::ParamZ();
            // The expected gamma comes from a separate derivation that encrypts through this
            // callback with the example key and S-box. GammaCrypt must produce the same bytes.
            const auto expected = keys_test::ReferenceGamma(
                c.blocks, c.n1, c.n2, [&](std::uint32_t& a, std::uint32_t& b) {
                    GostEncryptBlock(a, b, test_cases::kExampleKey, sbox);
                });
            // Eight bytes per block, zero-filled before GammaCrypt fills them.
            std::vector<std::uint8_t> gamma(std::size_t(8 * c.blocks), 0);
            GammaCrypt(std::uint8_t(c.blocks), c.n1, c.n2, gamma.data(), test_cases::kExampleKey,
                       sbox);
            CORE_CHECK(gamma == expected,
                       "expected " + Hex(std::string(expected.begin(), expected.end())) + "\ngot " +
                           Hex(std::string(gamma.begin(), gamma.end())));
        });
    }

    core_check::AddCase("key file: made and read back in memory", [] {
        // The file is made and read with the same settings, so the round trip should give Ok and
        // the same key.
        const KeySettings settings = test_cases::ExampleSettings();
        const MifareKey key = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
        const KeyFileBytes file = MakeKeyFile(0x12345678u, 0x9ABCDEF0u, key, settings);
        const KeyFileResult read = ReadKeyFile(Text(file), settings);
        CORE_CHECK(read.status == KeyFileStatus::Ok, "file " + Hex(Text(file)));
        CORE_CHECK(read.heldKey.Text() == KeyHex(key), "file " + Hex(Text(file)));
        std::string spoiled = Text(file);
        // Flipping the low bit of byte 9 must be caught by the file's check code.
        spoiled[9] = char(spoiled[9] ^ 1);
        CORE_CHECK(ReadKeyFile(spoiled, settings).status == KeyFileStatus::BadCrc, Hex(spoiled));
        // A file cut to 15 bytes is refused as malformed, not as a check-code mismatch.
        CORE_CHECK(ReadKeyFile(Text(file).substr(0, 15), settings).status ==
                       KeyFileStatus::BadFormat,
                   "15 bytes");
    });

    // The settings' path comes as UTF-8 text; on Windows it must not go
    // through the system's 8-bit code page on its way to the file.
    core_check::AddCase("key settings: CR LF file under a Cyrillic path with a blank", [] {
        // The demo settings file is the source; 64 KiB is the read limit passed to ReadBinaryFile.
        const BinaryFileRead demo =
            ReadBinaryFile(core_check::SourceDir() / "demo" / "turnstile-console.ini", 64 * 1024);
        CORE_CHECK(demo.status == BinaryFileStatus::Ok && !demo.bytes.empty(),
                   std::string("cannot read demo/turnstile-console.ini"));
        // Turns every lone LF into CR LF and leaves existing CR LF pairs alone, so a file already
        // in CR LF form is not doubled.
        std::string crlf;
        for (char c : demo.bytes) {
            if (c == '\n' && (crlf.empty() || crlf.back() != '\r')) crlf += '\r';
            crlf += c;
        }
        ScratchDir dir(u8"Ключи участка");
        const std::filesystem::path path = dir.Path() / std::filesystem::path(u8"настройки 1.ini");
        WriteFile(path, crlf);
        // The path's UTF-8 form is passed as plain std::string bytes, the form LoadKeySettings
        // takes.
        const std::u8string utf8 = path.u8string();
        const KeySettingsResult loaded = LoadKeySettings(std::string(utf8.begin(), utf8.end()));
        CORE_CHECK(loaded.ok, "refused: " + KeyRefusalText(loaded.refused));
    });

    for (const DiskKeyCase& c : kDiskKeyCases) {
        core_check::AddCase(std::string("key file on disk: ") + c.name, [c] {
            const KeySettings settings = test_cases::ExampleSettings();
            // The key itself holds Ctrl-Z, CR and LF bytes too, so the key field is exercised as
            // well as the synchro.
            const MifareKey key = {0x1A, 0x0D, 0x0A, 0xC3, 0x5A, 0x0D};
            const KeyFileBytes file = MakeKeyFile(c.n1, c.n2, key, settings);
            // A plain scratch folder is enough here, since these cases are about the bytes, not
            // the path.
            ScratchDir dir;
            const std::filesystem::path path = dir.Path() / "key.bin";
            WriteFile(path, Text(file));
            // The file must be exactly kKeyFileSize bytes, so no byte was added or dropped on the
            // way out.
            CORE_CHECK(std::filesystem::file_size(path) == kKeyFileSize, "written size");
            const BinaryFileRead read = ReadBinaryFile(path, kKeyFileSize + 1);
            CORE_CHECK(read.status == BinaryFileStatus::Ok, "cannot read the key file back");
            // Compared byte for byte with what was written, then parsed as a key file.
            CORE_CHECK(read.bytes == Text(file),
                       "written " + Hex(Text(file)) + "\nread    " + Hex(read.bytes));
            const KeyFileResult result = ReadKeyFile(read.bytes, settings);
            CORE_CHECK(result.status == KeyFileStatus::Ok && result.heldKey.Text() == KeyHex(key),
                       "status " + std::to_string(int(result.status)));
        });
    }
}

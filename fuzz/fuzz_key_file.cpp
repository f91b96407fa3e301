// Any bytes as a key file, read with the demo deployment settings. A file that
// is not 16 bytes long is refused as BadFormat; a 16-byte file is accepted
// exactly when the CRC-16/X-25 of bytes 8..13 is in bytes 14 (low) and 15
// (high); an accepted file gives twelve upper-case hex digits, and making a key
// file again from its synchro and that key gives back the same 16 bytes (the
// gamma is a keystream, so encryption undoes decryption).
#include "check_codes.h"
#include "fuzz_check.h"
#include "key_file.h"
#include "key_settings.h"
#include "key_texts.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

const KeySettings* gSettings = nullptr;

std::uint32_t Le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FUZZ_CHECK(fuzz::CheckCodesMatchPublishedValues(), "reference CRC-16 is wrong");
    static KeySettingsResult loaded = LoadKeySettings(FUZZ_KEY_SETTINGS);
    FUZZ_CHECK(loaded.ok, "demo key settings: " + KeyRefusalText(loaded.refused));
    gSettings = &loaded.settings;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    const KeyFileResult r = ReadKeyFile(file, *gSettings);
    const std::string facts = "file " + fuzz::Hex(file) + "\nstatus " +
                              std::to_string(int(r.status)) + ", held key \"" +
                              std::string(r.heldKey.Text()) + "\"";

    FUZZ_CHECK(r.status == KeyFileStatus::Ok || r.heldKey.Empty(), facts);
    FUZZ_CHECK((r.status == KeyFileStatus::Ok) == (*KeyFileStatusText(r.status) == '\0'), facts);
    if (size != kKeyFileSize) {
        FUZZ_CHECK(r.status == KeyFileStatus::BadFormat, facts);
        return 0;
    }
    const std::uint16_t crc = fuzz::RefCrc16(data + 8, 6);
    const bool crcHolds = data[14] == (crc & 0xFF) && data[15] == (crc >> 8);
    FUZZ_CHECK(r.status == (crcHolds ? KeyFileStatus::Ok : KeyFileStatus::BadCrc), facts);
    if (r.status != KeyFileStatus::Ok) return 0;

    FUZZ_CHECK(r.heldKey.Text().size() == 12, facts);
    MifareKey key{};
    for (std::size_t i = 0; i < 12; ++i) {
        const char c = r.heldKey.Text()[i];
        FUZZ_CHECK((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'), facts);
        key[i / 2] = std::uint8_t(key[i / 2] * 16 + fuzz::HexValue(c));
    }
    const KeyFileBytes again = MakeKeyFile(Le32(data), Le32(data + 4), key, *gSettings);
    FUZZ_CHECK(std::equal(again.begin(), again.end(), data),
               facts + "\nmade again " + fuzz::Hex(again.data(), again.size()));
    return 0;
}

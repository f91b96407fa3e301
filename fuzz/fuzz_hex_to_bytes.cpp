// HexToBytes on any text: it throws ENotHexValue exactly when a character is
// not a hexadecimal digit of either case; otherwise it gives (length + 1) / 2
// bytes, and BytesToHex turns them back into the text upper-cased and, when
// its length is odd, with a leading "0".
#include "fuzz_check.h"
#include "hex_codec.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool allHex = std::all_of(text.begin(), text.end(), fuzz::IsHexDigit);

    std::string expected = size % 2 ? "0" : "";
    for (char c : text)
        expected += (c >= 'a' && c <= 'f') ? char(c - 'a' + 'A') : c;

    ByteString bytes;
    try {
        bytes = HexToBytes(text);
    } catch (const ENotHexValue& e) {
        FUZZ_CHECK(!allHex, "hex text refused: " + fuzz::Hex(text));
        FUZZ_CHECK(std::string_view(e.what()) == "Not HEX value", e.what());
        return 0;
    }
    FUZZ_CHECK(allHex, "non-hex text accepted: " + fuzz::Hex(text));
    FUZZ_CHECK(bytes.size() == (size + 1) / 2,
               "text " + fuzz::Hex(text) + " gave " + fuzz::Hex(bytes));
    const std::string back = BytesToHex(bytes);
    FUZZ_CHECK(back == expected,
               "text " + fuzz::Hex(text) + "\nexpected " + expected + "\nactual   " + back);
    return 0;
}

// Any bytes as a firmware image file, read three ways: ParseFirmwareText on the
// whole text, FirmwareTextParser fed the text in pieces of random sizes (the
// sizes come from a hash of the input, so a crash reproduces from the file
// alone), and ReadFirmwareFile on the same bytes written to a file. All three
// must agree with a plain second reading (reference_image.h) on the result, the
// lines stored, the line a refusal names and every stored byte, and none may
// store beyond line 255.
// BlockCount and BlockIndex change only on Ok (to the line count, 1..256, and
// 0): a refused file never starts a loading.
//
// The stores are never cleared, as in the product; all of them take the same
// inputs, so they hold the same bytes before every input.
#include "firmware_image.h"
#include "fuzz_check.h"
#include "reference_image.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "temp_file.h"

namespace {

constexpr int kUntouchedCount = 777;
constexpr int kUntouchedIndex = 555;

struct Stores {
    FirmwareImage whole;
    FirmwareImage pieces;
    FirmwareImage file;
    fuzz::RefImage reference{};
};

Stores* gStores = nullptr;
const fuzz::TempFile* gFile = nullptr;

std::string ResultName(ImageReadResult r) {
    static const char* const kNames[] = {"Ok",        "EmptyPath",    "CannotRead", "BadLength",
                                         "BadFormat", "TooManyLines", "NoLines",    "ReadError",
                                         "TextAfterEndMark"};
    return kNames[int(r)];
}

void CheckSameStore(const FirmwareImage& image, const char* which, const std::string& facts) {
    for (int pos = 0; pos < kBlockBytes; ++pos) {
        const auto& row = image.Row(pos);
        const auto& expected = gStores->reference[pos];
        if (std::memcmp(row.data(), expected.data(), row.size()) == 0) continue;
        int line = 0;
        while (row[line] == expected[line])
            ++line;
        fuzz::Fail(__FILE__, __LINE__, "stores agree",
                   facts + "\n" + which + ": line " + std::to_string(line) + " byte " +
                       std::to_string(pos) + " is " + fuzz::Hex(&row[line], 1) + ", expected " +
                       fuzz::Hex(&expected[line], 1));
    }
}

void CheckCountAndIndex(ImageReadResult r, int lines, int count, int index, const char* which,
                        const std::string& facts) {
    const std::string f = facts + "\n" + which + ": " + ResultName(r) + ", lines " +
                          std::to_string(lines) + ", BlockCount " + std::to_string(count) +
                          ", BlockIndex " + std::to_string(index);
    if (r == ImageReadResult::Ok) {
        FUZZ_CHECK(count == lines && count >= 1 && count <= kMaxBlocks && index == 0, f);
    } else {
        FUZZ_CHECK(count == kUntouchedCount && index == kUntouchedIndex, f);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gStores = new Stores; // 270 KB: not on the stack
    static const fuzz::TempFile file("fuzz-firmware");
    gFile = &file;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const fuzz::RefImageResult want = fuzz::ReadImageText(text, gStores->reference);
    const std::string facts = "input of " + std::to_string(size) + " bytes; expected " +
                              ResultName(want.result) + " after " + std::to_string(want.lines) +
                              " lines, naming line " + std::to_string(want.refusedLine);

    // Whole text.
    int count = kUntouchedCount;
    int index = kUntouchedIndex;
    int line = -1;
    const ImageReadResult whole = ParseFirmwareText(text, gStores->whole, count, index, &line);
    FUZZ_CHECK(whole == want.result, facts + "\nwhole text: " + ResultName(whole));
    FUZZ_CHECK(line == want.refusedLine, facts + "\nwhole text names line " + std::to_string(line));
    CheckCountAndIndex(whole, want.lines, count, index, "whole text", facts);
    CheckSameStore(gStores->whole, "whole text", facts);

    // Pieces.
    fuzz::Rng rng(fuzz::HashBytes(data, size));
    FirmwareTextParser parser(gStores->pieces);
    for (std::size_t at = 0; at < size;) {
        const std::size_t n = std::min(size - at, rng.Below(rng.Below(4) == 0 ? 600 : 8));
        const bool goOn = parser.Feed(text.substr(at, n));
        // A refusal stops the feeding; the end mark does not (what follows it
        // is looked at).
        FUZZ_CHECK(!goOn || parser.Result() == ImageReadResult::Ok, facts);
        FUZZ_CHECK(parser.LinesStored() >= 0 && parser.LinesStored() <= kMaxBlocks, facts);
        at += n;
    }
    const ImageReadResult pieces = parser.Finish();
    FUZZ_CHECK(pieces == want.result && parser.Result() == pieces,
               facts + "\npieces: " + ResultName(pieces));
    FUZZ_CHECK(parser.LinesStored() == want.lines,
               facts + "\npieces stored " + std::to_string(parser.LinesStored()));
    FUZZ_CHECK(parser.RefusedLine() == want.refusedLine,
               facts + "\npieces name line " + std::to_string(parser.RefusedLine()));
    CheckSameStore(gStores->pieces, "pieces", facts);

    // File.
    gFile->Write(data, size);
    count = kUntouchedCount;
    index = kUntouchedIndex;
    line = -1;
    const ImageReadResult file = ReadFirmwareFile(gFile->Path(), gStores->file, count, index, &line);
    FUZZ_CHECK(file == want.result, facts + "\nfile: " + ResultName(file));
    FUZZ_CHECK(line == want.refusedLine, facts + "\nfile names line " + std::to_string(line));
    CheckCountAndIndex(file, want.lines, count, index, "file", facts);
    CheckSameStore(gStores->file, "file", facts);
    return 0;
}

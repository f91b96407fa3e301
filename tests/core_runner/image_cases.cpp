// Image files as the loader reads them, in a folder and under a file name
// with Cyrillic letters and a blank: LF and CR LF line ends, Ctrl-Z padding
// after the last line end, and a Ctrl-Z inside a line or in front of more
// lines, which must refuse the file rather than end it (as a text-mode read
// on Windows would).
#include "core_cases.h"
#include "core_check.h"
#include "firmware_image.h"
#include "scratch_dir.h"

#include <fstream>
#include <string>

namespace {

std::uint8_t Pattern(int line, int pos) {
    return std::uint8_t(line * 31 + pos * 7 + 1);
}

// Builds one image line: kBlockBytes bytes of Pattern as upper-case hex, two characters per byte
// with no separators.
std::string HexLine(int line) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (int pos = 0; pos < kBlockBytes; ++pos) {
        out += kDigits[Pattern(line, pos) >> 4];
        out += kDigits[Pattern(line, pos) & 0xF];
    }
    return out;
}

// Builds the first n lines, each followed by eol, including the last.
std::string Image(int lines, const std::string& eol) {
    std::string out;
    for (int n = 0; n < lines; ++n)
        out += HexLine(n) + eol;
    return out;
}

struct ImageCase {
    const char* name;
    std::string text;
    ImageReadResult expected;
    int lines; // stored on Ok
};

} // namespace

void AddImageCases() {
    const ImageCase cases[] = {
        {"LF line ends", Image(3, "\n"), ImageReadResult::Ok, 3},
        {"CR LF line ends", Image(3, "\r\n"), ImageReadResult::Ok, 3},
        {"CR LF, no line end after the last line", Image(2, "\r\n") + HexLine(2),
         ImageReadResult::Ok, 3},
        {"Ctrl-Z padding after the last line end", Image(2, "\r\n") + std::string(100, '\x1A'),
         ImageReadResult::Ok, 2},
        {"Ctrl-Z inside a line in the middle",
         Image(1, "\r\n") + HexLine(1).substr(0, 20) + "\x1A" + HexLine(1).substr(21) + "\r\n" +
             Image(1, "\r\n"),
         ImageReadResult::BadFormat, 0},
        {"Ctrl-Z then padding of every kind",
         Image(2, "\r\n") + std::string("\x1A\r\n\0 \t\x1A\n", 8), ImageReadResult::Ok, 2},
        {"a stray Ctrl-Z in front of line 3 refuses the file",
         Image(2, "\r\n") + "\x1A\r\n" + HexLine(2) + "\r\n", ImageReadResult::TextAfterEndMark, 0},
        {"256 lines with CR LF", Image(256, "\r\n"), ImageReadResult::Ok, 256},
    };
    for (const ImageCase& c : cases) {
        core_check::AddCase(std::string("image file: ") + c.name, [c] {
            // Each case gets its own scratch folder whose name has Cyrillic letters and a blank,
            // so every case exercises the reader's handling of such paths.
            ScratchDir dir(u8"Прошивка тест");
            const std::filesystem::path path = dir.Path() / std::filesystem::path(u8"образ 1.txt");
            {
                // Binary mode lets the bytes land unchanged. The scope of its own closes the
                // stream before the size check and the read.
                std::ofstream out(path, std::ios::out | std::ios::binary | std::ios::trunc);
                out.write(c.text.data(), std::streamsize(c.text.size()));
                CORE_CHECK(out.good(), std::string("cannot write the image"));
            }
            CORE_CHECK(std::filesystem::file_size(path) == c.text.size(), std::string("written size"));
            FirmwareImage image;
            // Both start at -1, so a reader that never sets them fails the count check.
            int blockCount = -1;
            int blockIndex = -1;
            const ImageReadResult result = ReadFirmwareFile(path, image, blockCount, blockIndex);
            CORE_CHECK(result == c.expected, "expected result " + std::to_string(int(c.expected)) +
                                                 ", got " + std::to_string(int(result)));
            // For a refusal only the result matters; the image contents are not checked.
            if (c.expected != ImageReadResult::Ok) return;
            CORE_CHECK(blockCount == c.lines && blockIndex == 0,
                       "block count " + std::to_string(blockCount));
            // Spot-checks the first and last byte of the first and last line; with a single line,
            // both lines are 0.
            for (int line : {0, c.lines - 1}) {
                for (int pos : {0, kBlockBytes - 1}) {
                    CORE_CHECK(image.At(line, pos) == Pattern(line, pos),
                               "line " + std::to_string(line) + " byte " + std::to_string(pos));
                }
            }
        });
    }

    core_check::AddCase("image file: a missing file under a Cyrillic path", [] {
        ScratchDir dir(u8"Прошивка тест");
        FirmwareImage image;
        // Seeded with 7, so the check below shows that a failed read leaves the counts untouched.
        int blockCount = 7;
        int blockIndex = 7;
        const ImageReadResult result = ReadFirmwareFile(
            dir.Path() / std::filesystem::path(u8"нет такого.txt"), image, blockCount, blockIndex);
        CORE_CHECK(result == ImageReadResult::CannotRead, "got " + std::to_string(int(result)));
        CORE_CHECK(blockCount == 7 && blockIndex == 7, std::string("counts changed"));
    });
}

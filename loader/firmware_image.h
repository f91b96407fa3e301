// The firmware image store and the reader of image files: one text line of
// 536 hexadecimal digits per 268-byte block, at most 256 blocks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

// Field layout of one block, by byte position.
namespace block_layout {
constexpr int kHeadFirst = 0;   // 10 bytes, sent after "GA" with a CRC-16 we compute
constexpr int kHeadSize = 10;
constexpr int kDataFirst = 10;  // 256 bytes, sent after "D"
constexpr int kDataSize = 256;
constexpr int kCheckFirst = 266; // 2 bytes, sent after "CR" as stored
constexpr int kCheckSize = 2;
} // namespace block_layout

constexpr int kBlockBytes = 268;
constexpr int kMaxBlocks = 256;
constexpr int kLineChars = 2 * kBlockBytes; // 536
// CRs are dropped from the text (a lone one) or belong to a line end (before
// LF), so the line rules do not bound them; so that a file of nothing but CRs
// is not read to its end, more than this many refuse the text. One for each
// character the longest image holds is more than any editor writes.
constexpr std::size_t kMaxImageCRs = std::size_t(kMaxBlocks) * (kLineChars + 1);
// Padding after the end mark is bounded the same way: past this many bytes of
// it the text is refused as a wrong length instead of being read on.
constexpr std::size_t kMaxEndPadding = kMaxImageCRs;

using BlockBytes = std::array<std::uint8_t, kBlockBytes>;

// Laid out by byte position: one row of 256 bytes for each of the 268 positions
// in a block, one column per line number. Starts zero-filled and is never
// cleared; a reading overwrites only the lines it parses.
class FirmwareImage {
public:
    // Both throw std::out_of_range outside line 0..255, position 0..267.
    std::uint8_t At(int line, int pos) const { return rows_.at(pos).at(line); }
    void Set(int line, int pos, std::uint8_t value) { rows_.at(pos).at(line) = value; }

    // Byte p of the result is byte p of the line (the loader's BlockBuffer).
    BlockBytes Line(int line) const;

    // Position pos of every line, indexed by line number.
    const std::array<std::uint8_t, kMaxBlocks>& Row(int pos) const { return rows_.at(pos); }

private:
    // The parser stores each pair straight into its byte: it has checked the
    // line and position already.
    friend class FirmwareTextParser;
    std::array<std::array<std::uint8_t, kMaxBlocks>, kBlockBytes> rows_{};
};

// Two hexadecimal digits, high first, either case, into one byte. A text longer
// than 2 characters, a missing character or a non-digit sets error and leaves
// value as it was.
void ParseHexPair(std::string_view text, std::uint8_t& value, bool& error);

// What each refusal says: ImageReadMessage in loader_texts.h.
enum class ImageReadResult {
    Ok,
    EmptyPath,    // "Не указаны файлы!!!"
    CannotRead,   // "Не возможно прочитать файл!!!": cannot open, not a regular file, first line unreadable
    BadLength,    // "Левый файл!!!": a line is not exactly 536 characters
    BadFormat,    // "Неверный формат файла!!!": a pair is not two hex digits
    TooManyLines, // "Слишком много строк в файле!!!": a 257th line; it is not stored
    NoLines,      // "Файл пуст!!!": empty, or only Ctrl-Z
    ReadError,    // "Ошибка чтения файла!!!": the file failed after it was opened and probed
    // "Левый файл!!!": the Ctrl-Z end mark was not after the last line, since
    // something other than padding follows it
    TextAfterEndMark,
};

// Splits image text into lines and stores each line as soon as it is complete.
// The text may come in pieces of any size. Line rules: a line ends at LF or at
// CR LF; a CR not followed by LF is dropped; the last line may lack its line
// end. A Ctrl-Z directly after a line end (or first in the text) is the end
// mark, which ends the file only after its last line: after it nothing but
// padding may follow (more Ctrl-Z, CR, LF, NUL, blanks and tabs), and the text
// is read on to its end to see that. Anything else after the mark means the
// mark stood in front of more lines (a stray Ctrl-Z at the start of a line):
// the text is refused (TextAfterEndMark) rather than loaded cut short. Inside
// a line a Ctrl-Z is an ordinary (non-hex) character.
//
// Lines are examined in file order and each for its length first: a line whose
// length is not 536 is refused ("Левый файл!!!"); a right-length 257th line is
// refused as too many lines before any of it is parsed, so nothing is ever
// written beyond line 255; then the pairs are parsed and stored one by one, so a
// refused line leaves its bytes up to the bad pair in the store. Reading stops
// at the first refusal (a line longer than 536 is refused as soon as its 537th
// character arrives). Those rules bound the text that is kept; the CRs, which
// are dropped, are bounded apart: the text is refused as a wrong length when
// its CR number kMaxImageCRs + 1 arrives, and so is padding beyond
// kMaxEndPadding bytes after the end mark. So no reading runs unbounded.
class FirmwareTextParser {
public:
    explicit FirmwareTextParser(FirmwareImage& image) : image_(image) {}

    // False once the text has been refused: further pieces are ignored, and
    // a reader need not read on.
    bool Feed(std::string_view piece);
    // End of the text: completes a last line without line end. Ok means at
    // least one line was stored and every line was accepted.
    ImageReadResult Finish();

    int LinesStored() const { return lines_; }
    ImageReadResult Result() const { return result_; }
    // The line of the text (from 1) that a refusal names: the refused line,
    // or after the end mark the line of the first byte that is not padding.
    // 0 while nothing is refused, and for NoLines.
    int RefusedLine() const { return refusedLine_; }

private:
    void EndLine();
    void AfterEndMark(char ch);
    void Refuse(ImageReadResult result, int line);

    FirmwareImage& image_;
    std::string line_;          // never longer than 537 characters
    bool lineStarted_ = false;  // a byte other than LF since the last line end
    bool ended_ = false;        // the Ctrl-Z end mark was read
    std::size_t crsRead_ = 0;
    std::size_t paddingRead_ = 0; // after the end mark
    int lineAfterMark_ = 0;       // the text's line (from 1) being read after the mark
    int lines_ = 0;
    int refusedLine_ = 0;
    ImageReadResult result_ = ImageReadResult::Ok;
};

// Whole text at once. On Ok sets blockCount to the number of lines and
// blockIndex to 0; on any refusal leaves both unchanged (the lines parsed so far
// stay in the store). refusedLine, when given, gets the parser's RefusedLine.
ImageReadResult ParseFirmwareText(std::string_view content, FirmwareImage& image, int& blockCount,
                                  int& blockIndex, int* refusedLine = nullptr);

// Reads the file as "Прошить" does: an empty path is refused first; anything
// but a regular file (a folder, FIFO, device, socket) is CannotRead before it
// is opened; the probe opens the file and reads its first line, at most a valid
// line's length (a failure is CannotRead; an empty file passes); then the file
// is read again from its start through FirmwareTextParser, which stops at the
// first refusal; an accepted file has been read to its end. A read failure
// after the probe is ReadError. The file is closed on every path. blockCount,
// blockIndex and refusedLine as ParseFirmwareText.
ImageReadResult ReadFirmwareFile(const std::filesystem::path& path, FirmwareImage& image,
                                 int& blockCount, int& blockIndex, int* refusedLine = nullptr);

// An opened image file as the reader takes it, so that a program can read
// through its own file layer and tell the system's reason for a failure.
class ImageFile {
public:
    virtual ~ImageFile() = default;
    // Bytes read into buffer (at most size), 0 at the end, -1 on failure.
    virtual long long Read(char* buffer, std::size_t size) = 0;
    // Back to the first byte; false on failure.
    virtual bool Rewind() = 0;
};

// Each read of the reading proper (after the probe), with what it gave: got
// bytes at data, 0 at the end, -1 on failure. Told before the parser takes
// the bytes, so that a reader can hash the very bytes parsed on the side.
using ImageReadSeen = std::function<void(const char* data, long long got)>;

// ReadFirmwareFile's probe and reading on a file already opened: a failure in
// the probe is CannotRead, a later one ReadError. refusedLine as
// ParseFirmwareText; seen, when set, is told of every read after the probe.
ImageReadResult ReadFirmwareImage(ImageFile& file, FirmwareImage& image, int& blockCount,
                                  int& blockIndex, int* refusedLine = nullptr,
                                  const ImageReadSeen& seen = {});

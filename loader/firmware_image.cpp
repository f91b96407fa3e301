#include "firmware_image.h"

#include "hex_digits.h"
#include "regular_file.h"

#include <fstream>
#include <stdexcept>

namespace {

constexpr char kCtrlZ = '\x1A';

} // namespace

BlockBytes FirmwareImage::Line(int line) const {
    if (line < 0 || line >= kMaxBlocks)
        throw std::out_of_range("firmware image: line out of 0..255");
    BlockBytes bytes{};
    for (int pos = 0; pos < kBlockBytes; ++pos)
        bytes[pos] = rows_[pos][line];
    return bytes;
}

void ParseHexPair(std::string_view text, std::uint8_t& value, bool& error) {
    error = true;
    if (text.size() != 2) // longer than a pair, or a digit missing
        return;
    const int high = hex_digits::kDigitValues[static_cast<unsigned char>(text[0])];
    const int low = hex_digits::kDigitValues[static_cast<unsigned char>(text[1])];
    if (high < 0 || low < 0)
        return;
    value = std::uint8_t(high * 16 + low);
    error = false;
}

bool FirmwareTextParser::Feed(std::string_view piece) {
    for (char ch : piece) {
        if (result_ != ImageReadResult::Ok)
            return false;
        if (ended_) {
            AfterEndMark(ch);
        } else if (ch == '\r') {
            // Dropped either way: before LF it is part of the line end, alone it
            // is dropped from the line.
            if (++crsRead_ > kMaxImageCRs) {
                Refuse(ImageReadResult::BadLength, lines_ + 1);
                return false;
            }
            lineStarted_ = true;
        } else if (ch == kCtrlZ && !lineStarted_) {
            ended_ = true; // the end mark, if nothing but padding follows
            lineAfterMark_ = lines_ + 1;
        } else if (ch == '\n') {
            EndLine();
        } else {
            lineStarted_ = true;
            line_.push_back(ch);
            // Past 536 the line is refused whatever follows; no need to read on.
            if (line_.size() > std::size_t(kLineChars))
                Refuse(ImageReadResult::BadLength, lines_ + 1);
        }
    }
    return result_ == ImageReadResult::Ok;
}

ImageReadResult FirmwareTextParser::Finish() {
    if (result_ != ImageReadResult::Ok)
        return result_;
    if (!ended_ && lineStarted_)
        EndLine(); // last line without a line end
    if (result_ == ImageReadResult::Ok && lines_ == 0)
        result_ = ImageReadResult::NoLines;
    return result_;
}

void FirmwareTextParser::AfterEndMark(char ch) {
    switch (ch) {
    case kCtrlZ:
    case '\r':
    case '\0':
    case ' ':
    case '\t':
        break;
    case '\n':
        ++lineAfterMark_;
        break;
    default:
        // More text: the mark was a stray one in front of it, not the end.
        Refuse(ImageReadResult::TextAfterEndMark, lineAfterMark_);
        return;
    }
    if (++paddingRead_ > kMaxEndPadding)
        Refuse(ImageReadResult::BadLength, lineAfterMark_);
}

void FirmwareTextParser::Refuse(ImageReadResult result, int line) {
    result_ = result;
    refusedLine_ = line;
}

void FirmwareTextParser::EndLine() {
    if (line_.size() != std::size_t(kLineChars)) {
        Refuse(ImageReadResult::BadLength, lines_ + 1);
        return;
    }
    if (lines_ >= kMaxBlocks) {
        Refuse(ImageReadResult::TooManyLines, lines_ + 1);
        return;
    }
    for (int pos = 0; pos < kBlockBytes; ++pos) {
        // A bad pair leaves its byte as it was, and the pairs before it stored.
        bool error = false;
        ParseHexPair(std::string_view(line_).substr(2 * pos, 2), image_.rows_[pos][lines_], error);
        if (error) {
            Refuse(ImageReadResult::BadFormat, lines_ + 1);
            return;
        }
    }
    ++lines_;
    line_.clear();
    lineStarted_ = false;
}

ImageReadResult ParseFirmwareText(std::string_view content, FirmwareImage& image, int& blockCount,
                                  int& blockIndex, int* refusedLine) {
    FirmwareTextParser parser(image);
    parser.Feed(content);
    const ImageReadResult result = parser.Finish();
    if (refusedLine)
        *refusedLine = parser.RefusedLine();
    if (result == ImageReadResult::Ok) {
        blockCount = parser.LinesStored();
        blockIndex = 0;
    }
    return result;
}

namespace {

class StreamImageFile : public ImageFile {
public:
    explicit StreamImageFile(std::ifstream& file) : file_(file) {}
    long long Read(char* buffer, std::size_t size) override {
        file_.read(buffer, std::streamsize(size));
        const std::streamsize got = file_.gcount();
        if (file_.bad())
            return -1;
        if (got == 0 && !file_.eof())
            return -1;
        return got;
    }
    bool Rewind() override {
        file_.clear();
        file_.seekg(0);
        return bool(file_);
    }

private:
    std::ifstream& file_;
};

} // namespace

ImageReadResult ReadFirmwareFile(const std::filesystem::path& path, FirmwareImage& image,
                                 int& blockCount, int& blockIndex, int* refusedLine) {
    if (refusedLine)
        *refusedLine = 0; // also for a file refused before it is read
    if (path.empty())
        return ImageReadResult::EmptyPath;

    // Probe. A folder, a FIFO or a device is refused before it is opened:
    // opening a FIFO blocks, a device never ends.
    if (!IsRegularFile(path))
        return ImageReadResult::CannotRead;
    std::ifstream file(path, std::ios::in | std::ios::binary);
    if (!file.is_open())
        return ImageReadResult::CannotRead;
    StreamImageFile source(file);
    return ReadFirmwareImage(source, image, blockCount, blockIndex, refusedLine);
}

ImageReadResult ReadFirmwareImage(ImageFile& file, FirmwareImage& image, int& blockCount,
                                  int& blockIndex, int* refusedLine, const ImageReadSeen& seen) {
    if (refusedLine)
        *refusedLine = 0;
    // The probe reads the first line, no further than a valid one can reach.
    for (int probed = 0; probed < kLineChars + 2; ++probed) {
        char ch = 0;
        const long long got = file.Read(&ch, 1);
        if (got < 0)
            return ImageReadResult::CannotRead;
        if (got == 0 || ch == '\n')
            break;
    }

    // Read again from the first line.
    if (!file.Rewind())
        return ImageReadResult::ReadError;

    FirmwareTextParser parser(image);
    std::array<char, 4096> chunk;
    while (true) {
        const long long got = file.Read(chunk.data(), chunk.size());
        if (seen)
            seen(chunk.data(), got);
        if (got < 0)
            return ImageReadResult::ReadError;
        if (got == 0)
            break;
        if (!parser.Feed(std::string_view(chunk.data(), std::size_t(got))))
            break;
    }
    const ImageReadResult result = parser.Finish();
    if (refusedLine)
        *refusedLine = parser.RefusedLine();
    if (result == ImageReadResult::Ok) {
        blockCount = parser.LinesStored();
        blockIndex = 0;
    }
    return result;
}

#include "image_file.h"

#include "regular_file.h"

#include <QCryptographicHash>
#include <QFile>

#include <filesystem>

namespace {

class QtImageFile : public SessionImageFile {
public:
    explicit QtImageFile(const QString& path) : file_(path) {}
    bool Open() { return file_.open(QIODevice::ReadOnly); }
    long long Read(char* buffer, std::size_t size) override {
        return file_.read(buffer, qint64(size));
    }
    bool Rewind() override { return file_.seek(0); }
    QString ErrorText() const override { return file_.errorString(); }

private:
    QFile file_;
};

// Hashes what the reader takes, so the hash is of the very bytes loaded, not
// of a second reading. A rewind starts it again (the reader probes the first
// line, then reads again from the start).
class HashingImageFile : public ImageFile {
public:
    explicit HashingImageFile(ImageFile& file) : file_(file) {}
    long long Read(char* buffer, std::size_t size) override {
        const long long got = file_.Read(buffer, size);
        if (got < 0) failed_ = true;
        if (got > 0) {
            total_ += got;
            if (total_ <= kMaxDigestBytes) hash_.addData(QByteArrayView(buffer, qsizetype(got)));
        }
        if (got == 0) atEnd_ = true;
        return got;
    }
    bool Rewind() override {
        hash_.reset();
        total_ = 0;
        atEnd_ = false;
        failed_ = !file_.Rewind();
        return !failed_;
    }
    // Reads on from where the reader stopped (a refusal stops it early) to
    // the file's end: the digest of every byte; empty when a read failed or
    // the file is longer than kMaxDigestBytes.
    QByteArray DigestOfWholeFile() {
        char buffer[4096];
        while (!failed_ && !atEnd_ && total_ <= kMaxDigestBytes) Read(buffer, sizeof buffer);
        if (failed_ || total_ > kMaxDigestBytes) return {};
        return hash_.result();
    }

private:
    ImageFile& file_;
    QCryptographicHash hash_{QCryptographicHash::Sha256};
    long long total_ = 0;
    bool atEnd_ = false;
    bool failed_ = false;
};

} // namespace

std::unique_ptr<SessionImageFile> OpenSystemImageFile(const QString& path) {
    // A FIFO or a device is refused before it is opened: opening a FIFO
    // blocks, a device never ends.
    if (!IsRegularFile(std::filesystem::path(path.toStdU16String()))) return nullptr;
    auto file = std::make_unique<QtImageFile>(path);
    if (!file->Open()) return nullptr;
    return file;
}

ImageFileReading ReadImageFile(const QString& path, const ImageFileOpener& open) {
    ImageFileReading reading;
    if (path.isEmpty()) {
        reading.result = ImageReadResult::EmptyPath;
        return reading;
    }
    const std::unique_ptr<SessionImageFile> file = open ? open(path) : OpenSystemImageFile(path);
    if (!file) {
        reading.result = ImageReadResult::CannotRead;
        return reading;
    }
    auto image = std::make_shared<FirmwareImage>();
    int blockIndex = 0;
    HashingImageFile hashing(*file);
    reading.result = ReadFirmwareImage(hashing, *image, reading.blockCount, blockIndex, &reading.refusedLine);
    if (reading.result == ImageReadResult::ReadError) {
        reading.systemError = file->ErrorText();
        return reading;
    }
    if (reading.result == ImageReadResult::CannotRead) return reading; // the probe failed
    reading.sha256 = hashing.DigestOfWholeFile();
    if (reading.result == ImageReadResult::Ok) reading.image = std::move(image);
    return reading;
}

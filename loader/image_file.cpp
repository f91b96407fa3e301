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
// of a second reading. A rewind starts it again.
class HashingImageFile : public ImageFile {
public:
    explicit HashingImageFile(ImageFile& file) : file_(file) {}
    long long Read(char* buffer, std::size_t size) override {
        const long long got = file_.Read(buffer, size);
        if (got > 0) hash_.addData(QByteArrayView(buffer, qsizetype(got)));
        if (got == 0) atEnd_ = true;
        return got;
    }
    bool Rewind() override {
        hash_.reset();
        atEnd_ = false;
        return file_.Rewind();
    }
    QByteArray Sha256() const { return atEnd_ ? hash_.result() : QByteArray(); }

private:
    ImageFile& file_;
    QCryptographicHash hash_{QCryptographicHash::Sha256};
    bool atEnd_ = false;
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
    reading.result = ReadFirmwareImage(hashing, *image, reading.blockCount, blockIndex);
    if (reading.result == ImageReadResult::Ok) {
        reading.image = std::move(image);
        reading.sha256 = hashing.Sha256();
    }
    else if (reading.result == ImageReadResult::ReadError)
        reading.systemError = file->ErrorText();
    return reading;
}

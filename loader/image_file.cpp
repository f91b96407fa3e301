#include "image_file.h"

#include "regular_file.h"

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
    reading.result = ReadFirmwareImage(*file, *image, reading.blockCount, blockIndex);
    if (reading.result == ImageReadResult::Ok)
        reading.image = std::move(image);
    else if (reading.result == ImageReadResult::ReadError)
        reading.systemError = file->ErrorText();
    return reading;
}

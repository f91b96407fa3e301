#include "image_file.h"

#include "regular_file.h"

#include <QCryptographicHash>
#include <QFile>

#include <filesystem>

namespace {

// A regular file read through Qt, for the system's reason on a failure.
struct QtImageFile : SessionImageFile {
    long long Read(char* buffer, std::size_t size) override { return file.read(buffer, qint64(size)); }
    bool Rewind() override { return file.seek(0); }
    QString ErrorText() const override { return file.errorString(); }
    QFile file;
};

// Hashes the reads of the reading proper, so the hash is of the very bytes
// loaded, not of a second reading; the probe's reads are not among them.
class ReadDigest {
public:
    void Seen(const char* data, long long got) {
        if (got < 0) failed_ = true;
        if (got > 0) {
            total_ += got;
            if (total_ <= kMaxDigestBytes) hash_.addData(QByteArrayView(data, qsizetype(got)));
        }
        if (got == 0) atEnd_ = true;
    }
    // Reads on from where the reader stopped (a refusal stops it early) to
    // the file's end: the digest of every byte; empty when a read failed or
    // the file is longer than kMaxDigestBytes.
    QByteArray OfWholeFile(ImageFile& file) {
        char buffer[4096];
        while (!failed_ && !atEnd_ && total_ <= kMaxDigestBytes) Seen(buffer, file.Read(buffer, sizeof buffer));
        if (failed_ || total_ > kMaxDigestBytes) return {};
        return hash_.result();
    }

private:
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
    auto file = std::make_unique<QtImageFile>();
    file->file.setFileName(path);
    if (!file->file.open(QIODevice::ReadOnly)) return nullptr;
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
    ReadDigest digest;
    reading.result = ReadFirmwareImage(*file, *image, reading.blockCount, blockIndex, &reading.refusedLine,
                                       [&digest](const char* data, long long got) { digest.Seen(data, got); });
    if (reading.result == ImageReadResult::ReadError) {
        reading.systemError = file->ErrorText();
        return reading;
    }
    if (reading.result == ImageReadResult::CannotRead) return reading; // the probe failed
    reading.sha256 = digest.OfWholeFile(*file);
    if (reading.result == ImageReadResult::Ok) reading.image = std::move(image);
    return reading;
}

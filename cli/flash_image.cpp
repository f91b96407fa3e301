#include "flash_image.h"

#include "loader_texts.h"

#include <QCryptographicHash>

namespace {

// Passes every read on and hashes what comes back since the last rewind (the
// reader probes the first line, then reads again from the start). The reader
// closes the file when it is done with it: on the way out this wrapper reads
// on to the end and leaves the digest in `digest`.
class DigestingFile : public SessionImageFile {
public:
    DigestingFile(std::unique_ptr<SessionImageFile> file, QString& digest)
        : file_(std::move(file)), digest_(digest) {}
    ~DigestingFile() override {
        char buffer[4096];
        while (!failed_ && total_ <= kMaxDigestBytes)
            if (Read(buffer, sizeof buffer) <= 0) break;
        if (!failed_ && total_ <= kMaxDigestBytes) digest_ = QString::fromLatin1(hash_.result().toHex());
    }

    long long Read(char* buffer, std::size_t size) override {
        const long long n = file_->Read(buffer, size);
        if (n < 0) failed_ = true;
        if (n > 0) {
            total_ += n;
            if (total_ <= kMaxDigestBytes) hash_.addData(QByteArrayView(buffer, qsizetype(n)));
        }
        return n;
    }
    bool Rewind() override {
        hash_.reset();
        total_ = 0;
        failed_ = !file_->Rewind();
        return !failed_;
    }
    QString ErrorText() const override { return file_->ErrorText(); }

private:
    std::unique_ptr<SessionImageFile> file_;
    QString& digest_;
    QCryptographicHash hash_{QCryptographicHash::Sha256};
    long long total_ = 0;
    bool failed_ = false;
};

} // namespace

FlashImage ReadFlashImage(const QString& path, const ImageFileOpener& open) {
    FlashImage result;
    result.reading = ReadImageFile(path, [&](const QString& p) -> std::unique_ptr<SessionImageFile> {
        std::unique_ptr<SessionImageFile> file = open ? open(p) : OpenSystemImageFile(p);
        if (!file) return nullptr;
        return std::make_unique<DigestingFile>(std::move(file), result.sha256);
    });
    return result;
}

QString ImageRefusalText(const ImageFileReading& reading) {
    const std::string_view message = ImageReadMessage(reading.result);
    QString text = QString::fromUtf8(message.data(), qsizetype(message.size()));
    if (!reading.systemError.isEmpty()) text += QStringLiteral("\n") + reading.systemError;
    return text;
}

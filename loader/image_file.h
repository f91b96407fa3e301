// An image file read as "Прошить" reads it, through Qt's file layer so that a
// failure after the probe can tell the system's reason. The result is shared
// read-only by every loading of it (turnstile-cli loads one image into
// several ports).
#pragma once

#include "firmware_image.h"

#include <QString>

#include <functional>
#include <memory>

// The image file as the reader takes it, with the system's reason for a
// failure.
class SessionImageFile : public ImageFile {
public:
    virtual QString ErrorText() const = 0;
};

// Opens a file for reading; nullptr when it is not a regular file or cannot be
// opened.
using ImageFileOpener = std::function<std::unique_ptr<SessionImageFile>(const QString& path)>;

// The system's files: a regular file opened for reading through Qt.
std::unique_ptr<SessionImageFile> OpenSystemImageFile(const QString& path);

// A file longer than this gets no digest: a valid image is far smaller.
inline constexpr long long kMaxDigestBytes = 16LL * 1024 * 1024;

struct ImageFileReading {
    ImageReadResult result = ImageReadResult::CannotRead;
    std::shared_ptr<const FirmwareImage> image; // set on Ok
    int blockCount = 0;                          // 1..256 on Ok
    int refusedLine = 0;                         // the line a refusal names (from 1); 0: none
    QString systemError;                         // with ReadError: why the file failed
    // The SHA-256 of every byte of the file, what follows the end mark
    // included, so that it matches `sha256sum` of the file; taken for an
    // accepted file and a refused one alike. Empty when the file could not be
    // read to its end (not opened, a read error, longer than kMaxDigestBytes).
    QByteArray sha256;
};

// An empty path is EmptyPath; a file that will not open (or is no regular
// file) CannotRead; then ReadFirmwareImage's probe and reading, and the file
// read on to its end for the digest. open defaults to the system's files.
ImageFileReading ReadImageFile(const QString& path, const ImageFileOpener& open = {});

// The image file of a flash run, read once as "Прошить" reads it, with the
// SHA-256 of the file's bytes for the run's record: a line engineer compares
// it with the release's `sha256sum`. The digest is taken from the very bytes
// the reader read (the file is not opened twice); what lies after the image's
// end mark is read on to the file's end for it, up to kMaxDigestBytes.
#pragma once

#include "image_file.h"

#include <QString>

// A file longer than this gets no digest: a valid image is far smaller.
inline constexpr long long kMaxDigestBytes = 16LL * 1024 * 1024;

struct FlashImage {
    ImageFileReading reading;
    QString sha256; // lower-case hex; empty when the file was not read whole
};

// open defaults to the system's files.
FlashImage ReadFlashImage(const QString& path, const ImageFileOpener& open = {});

// The refusal as the console words it, with the system's reason on a second
// line when there is one.
QString ImageRefusalText(const ImageFileReading& reading);

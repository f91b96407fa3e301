// The image file of a flash run, read once as "Прошить" reads it, with the
// SHA-256 of the file's bytes for the run's record: a line engineer compares
// it with the release's `sha256sum`. The digest is the reader's own
// (ReadImageFile), the same the window records.
#pragma once

#include "image_file.h"

#include <QString>

struct FlashImage {
    ImageFileReading reading;
    QString sha256; // lower-case hex; empty when the file was not read whole
};

// open defaults to the system's files.
FlashImage ReadFlashImage(const QString& path, const ImageFileOpener& open = {});

/*
 * Reads an image file once and keeps its digest as lower-case hex.
 */
#include "flash_image.h"

FlashImage ReadFlashImage(const QString& path, const ImageFileOpener& open) {
    FlashImage result;
    result.reading = ReadImageFile(path, open);
    result.sha256 = QString::fromLatin1(result.reading.sha256.toHex());
    return result;
}

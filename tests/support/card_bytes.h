// The bytes a controller sends when a card is read, for tests and benchmarks
// that play the controller.
#pragma once

#include <QByteArray>

// "D1", "O1", then the 24-byte card report: "POS", the reader digit, sixteen
// bytes of which 7 and 8 hold the short number (least significant first),
// and the card number, least significant byte first.
inline QByteArray CardDialogueBytes(char reader, quint16 shortNumber, quint32 cardNumber) {
    QByteArray r("POS");
    r += reader;
    r += QByteArray(16, '\0');
    r[7] = char(shortNumber & 0xFF);
    r[8] = char(shortNumber >> 8);
    for (int i = 0; i < 4; ++i) r += char((cardNumber >> (8 * i)) & 0xFF);
    return QByteArray("D1O1") + r;
}

/*
 * Formats operator lines and session-file records from plain values and loader or image results;
 * every function only builds a string and keeps no state. Paths appear with the platform's
 * separators inside double quotes, hashes through hashWords and loader causes through causeCode,
 * so records of one kind read alike.
 */
#include "console_texts.h"

#include "loader_cause_codes.h"
#include "net_address.h"

#include "image_file.h"
#include "loader_events.h"
#include "loader_texts.h"

#include <QDir>

#include <algorithm>

QString PaneLinesDroppedText(int count) {
    return QStringLiteral("-- из окна журнала убрано старых строк: %1").arg(count);
}

// The prefix is the same constant the pane looks for to find and rewrite this line.
QString PaneLinesLostText(qint64 count) {
    return kPaneLinesLostPrefix + QString::number(count);
}

namespace {
QString quoted(const QString& text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// An empty hash means the file was not read whole; otherwise its bytes follow "sha256 " as
// lowercase hex.
QString hashWords(const QByteArray& sha256) {
    return sha256.isEmpty() ? QStringLiteral("not hashed (not read whole)")
                            : QStringLiteral("sha256 ") + QString::fromLatin1(sha256.toHex());
}

QString causeCode(const LoaderOutcome& o) {
    const std::string_view cause = LoaderCauseCode(o.cause);
    QString code = QString::fromLatin1(cause.data(), qsizetype(cause.size()));
    const std::string_view refusal = LoaderRefusalCode(o.refusal);
    // The refusal's code is added only for a refused block that has one, giving the form "cause
    // (refusal)".
    if (o.cause == LoaderCause::BlockRefused && !refusal.empty())
        code += QStringLiteral(" (%1)").arg(QLatin1String(refusal.data(), qsizetype(refusal.size())));
    return code;
}
} // namespace

QString ProgramStartRecord(const QString& version, qint64 processId) {
    return QStringLiteral("turnstile-console %1 started (process %2)").arg(version).arg(processId);
}

QString SettingsFileRecord(const QString& pathOrEmpty) {
    return pathOrEmpty.isEmpty() ? QStringLiteral("key settings: none found")
                                 : QStringLiteral("key settings: ") + quoted(QDir::toNativeSeparators(pathOrEmpty));
}

QString TraceFileRecord(const QString& pathOrEmpty) {
    return pathOrEmpty.isEmpty() ? QStringLiteral("byte trace: off")
                                 : QStringLiteral("byte trace: ") + quoted(QDir::toNativeSeparators(pathOrEmpty));
}

QString OperatorPressedRecord(const QString& control, const QString& caption) {
    // The control's name first: two buttons share the caption "Выбрать".
    return QStringLiteral("pressed ") + control + QLatin1Char(' ') + quoted(QString(caption).replace(QLatin1Char('\n'), QLatin1Char(' ')));
}

QString OperatorSentRecord(const QByteArray& bytes) {
    // Bytes 0x20 to 0x7E count as printable, and an empty array gives "sent " alone. One byte
    // outside that range turns the whole record into spaced uppercase hex: "A\r" gives "sent hex
    // 41 0D".
    const bool printable = std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
    return printable ? QStringLiteral("sent ") + QString::fromLatin1(bytes)
                     : QStringLiteral("sent hex ") + QString::fromLatin1(bytes.toHex(' ').toUpper());
}

QString OperatorChoseImageRecord(const QString& path) {
    return QStringLiteral("chose the image ") + quoted(QDir::toNativeSeparators(path));
}

QString OperatorKeySentRecord(int count) {
    return QStringLiteral("key written, %1 bytes masked").arg(count);
}

QString PortRecordText(PortRecordKind kind, const QString& typed, const QString& detail) {
    // A user or password typed into a network name never reaches the file.
    const QString port = QString::fromStdString(MaskNetCredentials(typed.toStdString()));
    switch (kind) {
    case PortRecordKind::Opened: return QStringLiteral("opened ") + quoted(port);
    case PortRecordKind::Closed: return QStringLiteral("closed ") + quoted(port);
    case PortRecordKind::Lost: return QStringLiteral("lost ") + quoted(port) + QStringLiteral(" (the device went away)");
    case PortRecordKind::NotOpened: return QStringLiteral("not opened ") + quoted(port) + QStringLiteral(": ") + detail;
    }
    // Reached only for a value outside the four kinds, giving an empty string.
    return {};
}

QString ImageFileRecord(const QString& path, const ImageFileReading& reading) {
    const QString head = QStringLiteral("image ") + quoted(QDir::toNativeSeparators(path));
    // A good read gives its block count and hash. A refused one gives the reason, the refused
    // place when ImageRefusalPlace returns one, and the hash only when the file was read whole.
    if (reading.result == ImageReadResult::Ok)
        return head + QStringLiteral(", %1 blocks, ").arg(reading.blockCount) + hashWords(reading.sha256);
    QString text = head + QStringLiteral(" refused: ") + QString::fromUtf8(ImageReadMessage(reading.result));
    if (const std::string place = ImageRefusalPlace(reading.result, reading.refusedLine); !place.empty())
        text += QStringLiteral(" (") + QString::fromStdString(place) + QLatin1Char(')');
    if (!reading.sha256.isEmpty()) text += QStringLiteral(", ") + hashWords(reading.sha256);
    return text;
}

QString KeyFileRecord(const QString& path, bool accepted, const QByteArray& sha256) {
    return QStringLiteral("key file ") + quoted(QDir::toNativeSeparators(path)) +
           (accepted ? QStringLiteral(" read, ") : QStringLiteral(" refused, ")) + hashWords(sha256);
}

QString MessageBoxRecord(const QString& text, const QString& detail) {
    QString all = text;
    if (!detail.isEmpty()) all += QStringLiteral(" | ") + detail;
    // Line breaks inside the text or the detail become " | " as well, so the record stays on one
    // line: "A\nB" with detail "C" gives "A | B | C".
    return all.replace(QLatin1Char('\n'), QStringLiteral(" | "));
}

QString LoaderStartRecord(const QString& imagePath, const QString& port, int blockCount) {
    // Filling both quoted strings in one call keeps a "%2" inside the image path from being
    // replaced by the port; the count then fills %3, the lowest placeholder left.
    return QStringLiteral("loading started: image %1, port %2, %3 blocks")
        .arg(quoted(QDir::toNativeSeparators(imagePath)), quoted(port))
        .arg(blockCount);
}

QString LoaderOutcomeRecord(const LoaderOutcome& outcome) {
    // BrokenOff puts the cause code before this part, and NotStarted leaves it out. For example, 3
    // of 10 confirmed gives ", 3 of 10 blocks confirmed".
    const QString blocks = QStringLiteral(", %1 of %2 blocks confirmed").arg(outcome.confirmed).arg(outcome.blocks);
    switch (outcome.kind) {
    case LoaderOutcome::Kind::Finished: return QStringLiteral("loading ended: ok") + blocks;
    case LoaderOutcome::Kind::BrokenOff: return QStringLiteral("loading ended: broken off, ") + causeCode(outcome) + blocks;
    case LoaderOutcome::Kind::NotStarted: return QStringLiteral("loading ended: not started, ") + causeCode(outcome);
    }
    // Only for a kind outside the three.
    return {};
}

QString ConnectingLine(const QString& port) { return QStringLiteral("Соединение с %1…").arg(port); }

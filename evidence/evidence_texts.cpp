/*
 * Builds the session file's notes about itself from fixed texts, each filled in by QString::arg in
 * the order of its placeholders; the folder path is shown with the platform's separators.
 */
#include "evidence_texts.h"

#include <QDir>
#include <QStringList>

QString SessionFolderNotMadeText(const QString& folder) {
    return QStringLiteral("cannot create the folder %1").arg(QDir::toNativeSeparators(folder));
}

QString SessionFileContinuedText(qint64 partBytes, const QString& nextName) {
    return QStringLiteral("-- файл журнала сеанса достиг предела %1 байт; дальше строки в %2").arg(partBytes).arg(nextName);
}

QString SessionFilePartText(int part, const QString& firstName) {
    return QStringLiteral("-- часть %1 журнала сеанса %2").arg(part).arg(firstName);
}

// Part numbers are joined with ", ", so parts {2, 3} holding 10 lines, with 25 removed in all,
// fill the three places with "2, 3", 10 and 25; an empty list leaves the first place empty.
QString SessionPartsRemovedText(const QList<int>& parts, qint64 lines, qint64 allLines) {
    QStringList numbers;
    for (const int p : parts) numbers << QString::number(p);
    return QStringLiteral("-- ради места в папке удалены части %1 этого журнала, строк в них: %2 (всего удалено строк: %3)")
        .arg(numbers.join(QStringLiteral(", ")))
        .arg(lines)
        .arg(allLines);
}

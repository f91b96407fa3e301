#include "console_texts.h"

#include <QDir>

QString SessionFolderNotMadeText(const QString& folder) {
    return QStringLiteral("cannot create the folder %1").arg(QDir::toNativeSeparators(folder));
}

QString PaneLinesDroppedText(int count) {
    return QStringLiteral("-- из окна журнала убрано старых строк: %1").arg(count);
}

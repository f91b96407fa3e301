// The state folder on Windows: the user's local application data folder.
#include "evidence_files.h"

#include <QDir>
#include <QStandardPaths>

QString EvidenceFolder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QString::fromLatin1(kEvidenceProgramFolder));
}

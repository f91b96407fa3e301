// The state folder on Linux and the other POSIX systems; evidence_folder_win.cpp
// is its Windows counterpart.
#include "evidence_files.h"

#include <QDir>

QString EvidenceFolder() {
    // The XDG base directory rules: a relative XDG_STATE_HOME is ignored.
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || QDir::isRelativePath(state)) {
        // Not QDir::homePath(): without HOME it gives "/", and as root the
        // folder would land under the root folder.
        const QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty() || QDir::isRelativePath(home)) return {};
        state = home + QStringLiteral("/.local/state");
    }
    return QDir(state).filePath(QString::fromLatin1(kEvidenceProgramFolder));
}

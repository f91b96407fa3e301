#include "key_loading.h"

#include "regular_file.h"
#include "wipe.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QStandardPaths>

#include <filesystem>

namespace {
struct SettingsPlaces {
    QByteArray env = qEnvironmentVariable("TURNSTILE_CONSOLE_SETTINGS").toUtf8();
    std::string configDir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString();
    std::string siteDir = KeySettingsSiteDir().toStdString();
    const char* Env() const { return env.isEmpty() ? nullptr : env.constData(); }
};
} // namespace

QString KeySettingsSiteDir() {
#ifdef Q_OS_WIN
    // A portable install keeps its settings beside the program.
    return QCoreApplication::applicationDirPath();
#else
    // Where a site's administrator puts it; the programs' own folder is no
    // place for a site's files.
    return QStringLiteral("/etc/turnstile-console");
#endif
}

KeySettingsResult LoadDeploymentKeySettings() {
    const SettingsPlaces places;
    return LocateAndLoadKeySettings(places.Env(), places.configDir, places.siteDir);
}

QString DeploymentKeySettingsPath() {
    const SettingsPlaces places;
    return QString::fromStdString(FindKeySettingsPath(places.Env(), places.configDir, places.siteDir));
}

KeyLoadResult LoadKeyFile(const QString& path, const KeySettings& settings) {
    KeyLoadResult result;
    result.refused.path = path.toStdString();
    // A FIFO would block the reader until some other program writes to it.
    if (const PathKind kind = KindOfPath(std::filesystem::path(path.toStdU16String())); kind != PathKind::RegularFile) {
        result.refused.refusal = kind == PathKind::Missing ? KeyRefusal::NotFound : KeyRefusal::NotAFile;
        return result;
    }
    QByteArray bytes;
    {
        QFile file(path); // closed when this block ends, on every path
        if (!file.open(QIODevice::ReadOnly)) {
            result.refused.refusal = KeyRefusal::Unreadable;
            result.refused.systemReason = file.errorString().toStdString();
            return result;
        }
        // One byte more than a key file holds tells a 17-byte file from a good one.
        bytes = file.read(qint64(kKeyFileSize) + 1);
        if (file.error() != QFileDevice::NoError) {
            WipeBytes(bytes.data(), std::size_t(bytes.size()));
            result.refused.refusal = KeyRefusal::Unreadable;
            result.refused.systemReason = file.errorString().toStdString();
            return result;
        }
    }

    if (std::size_t(bytes.size()) <= kKeyFileSize)
        result.fileSha256 = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    KeyFileResult read = ReadKeyFile(
        std::string_view(bytes.constData(), std::size_t(bytes.size())), settings);
    WipeBytes(bytes.data(), std::size_t(bytes.size()));
    switch (read.status) {
    case KeyFileStatus::Ok:
        result.status = KeyLoadStatus::Ok;
        result.heldKey = std::move(read.heldKey);
        result.refused = {};
        break;
    case KeyFileStatus::BadFormat: // the one format fault: not 16 bytes
        result.status = KeyLoadStatus::BadFormat;
        result.refused.refusal = KeyRefusal::WrongSize;
        break;
    case KeyFileStatus::BadCrc:
        result.status = KeyLoadStatus::BadCrc;
        result.refused.refusal = KeyRefusal::CrcMismatch;
        break;
    }
    return result;
}

// "Загрузить ключ" reads and decrypts a key file into the hidden Edit1;
// "Прошить ключи" writes the held key into the controller.
#include "key_block.h"
#include "key_file.h"
#include "mainwindow.h"
#include "regular_file.h"
#include "widgets.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <filesystem>
#include <stdexcept>

KeySettingsResult LoadDeploymentKeySettings() {
    const QByteArray env = qEnvironmentVariable("TURNSTILE_CONSOLE_SETTINGS").toUtf8();
    const std::string programDir = QCoreApplication::applicationDirPath().toStdString();
    const std::string configDir =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString();
    return LocateAndLoadKeySettings(env.isEmpty() ? nullptr : env.constData(), programDir,
                                    configDir);
}

void TForm1::Button14Click(QObject*) {
    // The deployment's table and key are checked first: without them no key
    // file can be read, and the operator need not pick one in vain.
    const KeySettingsResult settings =
        dialogs_.keySettings ? dialogs_.keySettings() : LoadDeploymentKeySettings();
    if (!settings.ok) {
        showMessage(QString::fromUtf8(settings.error));
        return;
    }

    const QString path = dialogs_.chooseKeyFile ? dialogs_.chooseKeyFile() : QString();
    if (path.isEmpty()) return; // dialog cancelled

    // A FIFO would block the window until some other program writes to it.
    if (!IsRegularFile(std::filesystem::path(path.toStdU16String())))
        throw std::runtime_error(
            QStringLiteral("%1: %2").arg(path, QString::fromUtf8(kNotRegularFileReason)).toStdString());
    QByteArray bytes;
    {
        QFile file(path); // closed when this block ends, on every path
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(
                QStringLiteral("%1: %2").arg(path, file.errorString()).toStdString());
        // One byte more than a key file holds tells a 17-byte file from a good one.
        bytes = file.read(17);
        if (file.error() != QFileDevice::NoError)
            throw std::runtime_error(
                QStringLiteral("%1: %2").arg(path, file.errorString()).toStdString());
    }

    const KeyFileResult result =
        ReadKeyFile(std::string_view(bytes.constData(), std::size_t(bytes.size())),
                    settings.settings);
    bytes.fill('\0');
    if (result.status != KeyFileStatus::Ok) {
        showMessage(QString::fromUtf8(KeyFileStatusText(result.status)));
        return;
    }
    Label2->setText(QStringLiteral("Загружен ключ ") + QFileInfo(path).absoluteFilePath());
    Label2->adjustSize(); // the label's width follows its text
    Edit1->setText(QString::fromLatin1(result.heldKey.data(), qsizetype(result.heldKey.size())));
}

void TForm1::Button9Click(QObject*) {
    // One byte per character: a character outside Latin-1 becomes '?' and so
    // fails as a digit instead of changing the length.
    const QByteArray held = Edit1->text().toLatin1();
    const KeyBlockResult block =
        BuildKeyBlock(std::string_view(held.constData(), std::size_t(held.size())));
    if (block.status != KeyBlockStatus::Ok) {
        AppendLog(QString::fromUtf8(KeyBlockStatusText(block.status)));
        return;
    }
    Turniket1->WriteMifareKey(block.block);
}

// "Загрузить ключ" reads and decrypts a key file into the hidden Edit1;
// "Прошить ключи" writes the held key into the controller. Edit1 is the one
// place the key is kept: every other copy is wiped after use.
#include "key_block.h"
#include "key_loading.h"
#include "mainwindow.h"
#include "wipe.h"
#include "widgets.h"

#include <QFileInfo>

#include <stdexcept>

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

    const KeyLoadResult result = LoadKeyFile(path, settings.settings);
    if (result.status == KeyLoadStatus::ReadFailed)
        throw std::runtime_error(result.readError.toStdString());
    if (result.status != KeyLoadStatus::Ok) {
        showMessage(KeyLoadMessage(result));
        return;
    }
    Label2->setText(QStringLiteral("Загружен ключ ") + QFileInfo(path).absoluteFilePath());
    Label2->adjustSize(); // the label's width follows its text
    const std::string_view digits = result.heldKey.Text();
    Edit1->setText(QString::fromLatin1(digits.data(), qsizetype(digits.size())));
}

void TForm1::Button9Click(QObject*) {
    // One byte per character: a character outside Latin-1 becomes '?' and so
    // fails as a digit instead of changing the length.
    QByteArray held = Edit1->text().toLatin1();
    const KeyBlockResult block =
        BuildKeyBlock(std::string_view(held.constData(), std::size_t(held.size())));
    WipeBytes(held.data(), std::size_t(held.size()));
    if (block.status != KeyBlockStatus::Ok) {
        AppendLog(QString::fromUtf8(KeyBlockStatusText(block.status)));
        return;
    }
    Turniket1->WriteMifareKey(block.block);
}

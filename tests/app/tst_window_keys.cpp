// "Загрузить ключ" and "Прошить ключи" through the real window: the key file
// read with the demo settings, the key's 17 bytes read back from the line.
#include "key_file.h"
#include "non_regular_files.h"
#include "window_fixture.h"
#include "wipe_recorder.h"

#include <QAbstractButton>
#include <QLabel>

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {
const QString kDemoSettings = QStringLiteral(DEMO_DIR "/turnstile-console.ini");
const QString kDemoKey = QStringLiteral(DEMO_DIR "/demo.key");
// demo.key holds the key A0 A1 A2 A3 A4 A5: each nibble n goes as (15-n)*16+n.
const QByteArray kDemoKeyWrite = QByteArray::fromHex("41 11 40 4B 4D 5A F0 5A E1 5A D2 5A C3 5A B4 5A A5");

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write(bytes);
    return path;
}

void useDemoSettings(WindowFixture& fx) {
    fx.keySettings = [] { return LoadKeySettings(kDemoSettings.toStdString()); };
}
} // namespace

class WindowKeysTest : public QObject {
    Q_OBJECT
private slots:
    void heldKeyIsNeverReadByAccessibilityTools() {
        // The window holds the decrypted key for the program; what the
        // desktop's accessibility tools may read of Edit1, or of any part of
        // the window, holds no part of it. (What they are told of changes is
        // tst_key_canary's: a real listener on the accessibility bus.)
        WindowFixture fx;
        useDemoSettings(fx);
        fx.keyFile = kDemoKey;
        fx.form->show();
        fx.form->Button14->click();
        const QString key = QStringLiteral("A0A1A2A3A4A5");
        QCOMPARE(fx.heldKey(), key);

        QAccessibleInterface* edit = QAccessible::queryAccessibleInterface(fx.form->Edit1);
        QVERIFY(edit);
        QVERIFY(edit->textInterface());
        QCOMPARE(edit->text(QAccessible::Value), QString());
        QCOMPARE(edit->text(QAccessible::Name), QStringLiteral("Ключ"));

        // Every node of the window's tree, Edit1 first, read every way.
        QList<QAccessibleInterface*> nodes{edit, QAccessible::queryAccessibleInterface(fx.form.get())};
        for (qsizetype n = 1; n < nodes.size(); ++n)
            for (int c = 0; c < nodes[n]->childCount(); ++c) nodes << nodes[n]->child(c);
        QVERIFY(nodes.size() > 20);
        const QString piece = key.left(4); // no run of the key's digits either
        for (QAccessibleInterface* node : nodes) {
            QStringList read;
            for (auto kind : {QAccessible::Name, QAccessible::Description, QAccessible::Value,
                              QAccessible::Help, QAccessible::Accelerator})
                read << node->text(kind);
            if (auto* text = node->textInterface()) {
                read << text->text(0, text->characterCount());
                int start = 0, end = 0;
                read << text->textAtOffset(0, QAccessible::LineBoundary, &start, &end);
            }
            if (auto* value = node->valueInterface()) read << value->currentValue().toString();
            for (const QString& r : read)
                QVERIFY2(!r.contains(piece, Qt::CaseInsensitive),
                         qPrintable(node->text(QAccessible::Name) + QStringLiteral(": ") + r));
        }

        // The program still writes the key it holds.
        fx.connect();
        fx.form->Button9->click();
        QCOMPARE(fx.line->readExactly(17).toHex(' '), kDemoKeyWrite.toHex(' '));
    }

    // A key file deep in long folders: the label keeps the whole text, shows
    // it shortened in the middle (its start and the file's name), gives the
    // full path as its tooltip, and stands clear of the band and its controls.
    void longKeyPathIsShortenedInTheMiddleClearOfTheBand() {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("объект-номер-семь/шкаф-управления-турникетами/ключи-площадки"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::copy(kDemoKey, folder + QStringLiteral("/demo.key")));
        WindowFixture fx;
        useDemoSettings(fx);
        fx.keyFile = folder + QStringLiteral("/demo.key");
        fx.form->show();
        fx.form->Button14->click();
        QVERIFY(fx.messages.isEmpty());
        const QString path = QFileInfo(fx.keyFile).absoluteFilePath();
        QLabel* label = fx.form->Label2;
        QCOMPARE(label->text(), QStringLiteral("Загружен ключ ") + path);
        QCOMPARE(label->toolTip(), path);
        for (QWidget* band : {static_cast<QWidget*>(fx.form->Shape1), static_cast<QWidget*>(fx.form->Label1),
                              static_cast<QWidget*>(fx.form->Edit2), static_cast<QWidget*>(fx.form->Button15),
                              static_cast<QWidget*>(fx.form->Button16)})
            QVERIFY2(!label->geometry().intersects(band->geometry()), qPrintable(band->objectName()));
        // Nothing else the operator sees lies under it.
        for (QWidget* other : label->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (other != label && other->isVisible())
                QVERIFY2(!label->geometry().intersects(other->geometry()), qPrintable(other->objectName()));
        QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) > label->width());
        const QString shown = label->fontMetrics().elidedText(label->text(), Qt::ElideMiddle, label->contentsRect().width());
        QVERIFY2(shown.startsWith(QStringLiteral("Загружен")) && shown.endsWith(QStringLiteral("demo.key")) &&
                     shown.contains(QChar(0x2026)),
                 qPrintable(shown));
        // A short path is shown whole, as wide as its text.
        fx.keyFile = kDemoKey;
        fx.form->Button14->click();
        QCOMPARE(label->width(), label->sizeHint().width());
    }

    void loadThenFlashPutsTheKeyOnTheLine() {
        WindowFixture fx;
        useDemoSettings(fx);
        fx.keyFile = kDemoKey;
        fx.form->Button14->click();
        QVERIFY(fx.messages.isEmpty());
        QCOMPARE(fx.form->Label2->text(),
                 QStringLiteral("Загружен ключ ") + QFileInfo(kDemoKey).absoluteFilePath());
        QCOMPARE(fx.heldKey(), QStringLiteral("A0A1A2A3A4A5"));
        QVERIFY(!fx.form->Edit1->isVisibleTo(fx.form.get()));
        QVERIFY(fx.form->Label2->width() > 4); // the label's width follows its text

        fx.connect();
        fx.form->Button9->click();
        QCOMPARE(fx.line->readExactly(17).toHex(' '), kDemoKeyWrite.toHex(' '));
        // The key stays held: flashing again sends the same bytes.
        fx.form->Button9->click();
        QCOMPARE(fx.line->readExactly(17).toHex(' '), kDemoKeyWrite.toHex(' '));

        fx.send("OKOK1OKOK2");
        QVERIFY(fx.waitForLogLines(1));
        QCOMPARE(fx.form->LogLines(), QStringList{QStringLiteral("Ключ записан")});
    }

    void flashingBeforeLoadingSendsNothing() {
        WindowFixture fx;
        fx.connect();
        fx.form->Button9->click();
        QCOMPARE(fx.form->LogLines(),
                 QStringList{QStringLiteral("Неверная длина ключа или он не загружен")});
        QTest::qWait(30);
        QCOMPARE(fx.line->readAvailable(), QByteArray());
    }

    void heldKeyThatIsNotHexSendsNothing() {
        WindowFixture fx;
        fx.connect();
        // No key file gives such a key: it is handed to the window directly.
        HeldKey notHex;
        for (char c : std::string_view("A0A1G2A3A4A5")) notHex.Append(c);
        fx.form->HoldKey(std::move(notHex));
        fx.form->Button9->click();
        QCOMPARE(fx.form->LogLines(), QStringList{QStringLiteral("Параметры ключа  неверны")});
        QTest::qWait(30);
        QCOMPARE(fx.line->readAvailable(), QByteArray());
    }

    void theKeyIsHeldByNoControlAndEveryOtherCopyIsWiped() {
        const QByteArray held = "A0A1A2A3A4A5";
        const QByteArray plain = QByteArray::fromHex(held);
        const QByteArray block = kDemoKeyWrite.right(12);
        WindowFixture fx;
        useDemoSettings(fx);
        fx.keyFile = kDemoKey;
        fx.connect();

        WipeRecorder wipes;
        fx.form->Button14->click();
        QCOMPARE(fx.heldKey(), QString::fromLatin1(held));
        // The decrypted bytes and the hex text of the result were wiped.
        QVERIFY(wipes.wipedHolding(plain) >= 1);
        QVERIFY(wipes.wipedHolding(held) >= 2); // the reader's result and the loader's
        QVERIFY(wipes.allZeroAfter());

        // No control shows or holds the key, not even the hidden Edit1, nor
        // any accessible name or description.
        for (QWidget* w : fx.form->findChildren<QWidget*>()) {
            QString text;
            if (auto* e = qobject_cast<QLineEdit*>(w)) text = e->text();
            else if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
            else if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
            else if (auto* m = qobject_cast<QPlainTextEdit*>(w)) text = m->toPlainText();
            for (const QString& t : {text, w->accessibleName(), w->accessibleDescription(), w->toolTip()})
                QVERIFY2(!t.contains(QString::fromLatin1(held.left(4)), Qt::CaseInsensitive),
                         qPrintable(w->objectName()));
        }
        QVERIFY(fx.form->Edit1->text().isEmpty());
        QVERIFY(!fx.form->windowTitle().contains(QString::fromLatin1(held)));

        // "Прошить ключи": the held digits are read where they are kept, with
        // no copy; every byte value and the nibble block are wiped once the
        // block is on the line.
        wipes.regions.clear();
        fx.form->Button9->click();
        QCOMPARE(fx.line->readExactly(17).toHex(' '), kDemoKeyWrite.toHex(' '));
        QCOMPARE(wipes.wipedHolding(held), 0);
        QCOMPARE(wipes.wipedHolding(block), 1);
        for (char byte : plain)
            QVERIFY2(wipes.wipedHolding(QByteArray(1, byte)) >= 1,
                     qPrintable(QByteArray(1, byte).toHex()));
        QVERIFY(wipes.allZeroAfter());
        QCOMPARE(fx.heldKey(), QString::fromLatin1(held)); // still held for the next press
    }

    void loadingANewKeyWipesThePreviousKeysText() {
        // The window's own memory of the first key is overwritten before the
        // second key replaces it; a free alone would leave the digits behind.
        QTemporaryDir dir;
        const KeySettings settings = LoadKeySettings(kDemoSettings.toStdString()).settings;
        const KeyFileBytes second = MakeKeyFile(0x01234567, 0x89ABCDEF, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}, settings);
        WindowFixture fx;
        useDemoSettings(fx);
        fx.keyFile = kDemoKey;
        fx.form->Button14->click();
        QCOMPARE(fx.heldKey(), QStringLiteral("A0A1A2A3A4A5"));
        const void* firstBuffer = fx.form->HeldKeyDigits().data();
        const QByteArray firstText("A0A1A2A3A4A5");

        WipeRecorder wipes;
        fx.keyFile = writeFile(dir, QStringLiteral("second.key"),
                               QByteArray(reinterpret_cast<const char*>(second.data()), qsizetype(second.size())));
        fx.form->Button14->click();
        QCOMPARE(fx.heldKey(), QStringLiteral("112233445566"));
        bool wipedInPlace = false;
        for (const WipedRegion& r : wipes.regions)
            if (r.address == firstBuffer && r.before == firstText && r.zeroAfter) wipedInPlace = true;
        QVERIFY2(wipedInPlace, "the first key's digits were not overwritten where the window held them");
        QVERIFY(wipes.allZeroAfter());
    }

    void refusedFileKeepsTheEarlierKeyAndLabel_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        const QByteArray good = readFile(kDemoKey);
        QByteArray crcBroken = good;
        crcBroken[10] = char(crcBroken[10] ^ 0x01);
        QTest::newRow("15 bytes") << good.left(15) << QStringLiteral("Неверный формат файла");
        QTest::newRow("17 bytes") << good + '\0' << QStringLiteral("Неверный формат файла");
        QTest::newRow("empty") << QByteArray() << QStringLiteral("Неверный формат файла");
        QTest::newRow("bit flipped in the encrypted key")
            << crcBroken << QStringLiteral("Неверный CRC файла");
    }
    void refusedFileKeepsTheEarlierKeyAndLabel() {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        QTemporaryDir dir;
        WindowFixture fx;
        useDemoSettings(fx);
        fx.keyFile = kDemoKey;
        fx.form->Button14->click();
        const QString label = fx.form->Label2->text();

        fx.keyFile = writeFile(dir, QStringLiteral("bad.key"), content);
        fx.form->Button14->click();
        QCOMPARE(fx.messages.size(), 1);
        QCOMPARE(fx.messages[0].text, message);
        QCOMPARE(fx.form->Label2->text(), label);
        QCOMPARE(fx.heldKey(), QStringLiteral("A0A1A2A3A4A5"));
    }

    void synchroChangeGivesAnotherKey() {
        // The check code covers only the encrypted key: a changed synchro passes
        // and decrypts to a different key.
        QTemporaryDir dir;
        QByteArray content = readFile(kDemoKey);
        content[0] = char(content[0] ^ 0x80);
        WindowFixture fx;
        useDemoSettings(fx);
        fx.keyFile = writeFile(dir, QStringLiteral("other.key"), content);
        fx.form->Button14->click();
        QVERIFY(fx.messages.isEmpty());
        QCOMPARE(fx.heldKey().size(), 12);
        QVERIFY(fx.heldKey() != QStringLiteral("A0A1A2A3A4A5"));
    }

    void cancelledDialogChangesNothing() {
        WindowFixture fx;
        useDemoSettings(fx);
        fx.keyFile.clear();
        fx.form->Button14->click();
        QVERIFY(fx.messages.isEmpty());
        QVERIFY(fx.errors.isEmpty());
        QVERIFY(fx.heldKey().isEmpty());
        QVERIFY(fx.form->Label2->text().isEmpty());
    }

    void unreadableFileGoesToTheErrorDisplay() {
        QTemporaryDir dir;
        WindowFixture fx;
        useDemoSettings(fx);
        fx.keyFile = dir.filePath(QStringLiteral("missing.key"));
        fx.form->Button14->click();
        QCOMPARE(fx.errors.size(), 1);
        QVERIFY2(fx.errors[0].contains(QStringLiteral("missing.key")), qPrintable(fx.errors[0]));
        QVERIFY(fx.heldKey().isEmpty());
    }

    void notRegularKeyFileIsRefusedAtOnce() {
        // A FIFO would freeze the window until someone wrote to it.
        QTemporaryDir dir;
        const QList<NonRegularFile> files = MakeNonRegularFiles(dir);
        if (files.isEmpty()) QSKIP("no FIFO or /dev/zero here");
        for (const NonRegularFile& f : files) {
            WindowFixture fx;
            useDemoSettings(fx);
            fx.keyFile = f.path;
            fx.form->Button14->click();
            QCOMPARE(fx.errors, QStringList{f.path + QStringLiteral(": не является обычным файлом")});
            QVERIFY(fx.messages.isEmpty());
            QVERIFY(fx.heldKey().isEmpty());
            QVERIFY(fx.form->Label2->text().isEmpty());
        }
    }

    void missingOrBrokenSettingsAreRefusedByName_data() {
        QTest::addColumn<QByteArray>("settings"); // empty: no file at all
        const QByteArray demo = readFile(kDemoSettings);
        QTest::newRow("no file") << QByteArray();
        QByteArray noKey;
        QByteArray shortTable;
        for (const QByteArray& line : demo.split('\n')) {
            if (!line.trimmed().startsWith("key_file_key")) noKey += line + '\n';
            shortTable += (line.trimmed().startsWith("gamma_sbox") ? line.trimmed().chopped(1) : line) + '\n';
        }
        QTest::newRow("no key_file_key") << noKey;
        QTest::newRow("table one digit short") << shortTable;
    }
    void missingOrBrokenSettingsAreRefusedByName() {
        QFETCH(QByteArray, settings);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("turnstile-console.ini"));
        if (!settings.isEmpty()) writeFile(dir, QStringLiteral("turnstile-console.ini"), settings);
        WindowFixture fx;
        fx.keySettings = [&] { return LoadKeySettings(path.toStdString()); };
        fx.keyFile = kDemoKey;
        fx.form->Button14->click();
        QCOMPARE(fx.messages.size(), 1);
        QVERIFY2(fx.messages[0].text.contains(path), qPrintable(fx.messages[0].text));
        // No value of the table or the key is shown.
        const QByteArray demo = readFile(kDemoSettings);
        for (const QByteArray& line : demo.split('\n')) {
            const int eq = line.indexOf('=');
            if (eq < 0 || line.trimmed().startsWith('#') || line.trimmed().startsWith(';')) continue;
            const QString value = QString::fromLatin1(line.mid(eq + 1).trimmed());
            if (value.size() >= 8)
                QVERIFY(!fx.messages[0].text.contains(value.left(8), Qt::CaseInsensitive));
        }
        QVERIFY(fx.heldKey().isEmpty());
        QVERIFY(fx.form->Label2->text().isEmpty());
    }
};

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    WindowKeysTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window_keys.moc"

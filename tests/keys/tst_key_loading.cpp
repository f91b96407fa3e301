// Key handling as a program does it: the key file read from a path with the
// deployment's settings, the held key that wipes itself, and every temporary
// copy of the decrypted key wiped after use.
#include <QtTest>

#include <QFile>
#include <QTemporaryDir>

#include "key_block.h"
#include "key_loading.h"
#include "key_texts.h"
#include "wipe_recorder.h"

namespace {

const QString kDemoSettings = QStringLiteral(DEMO_DIR "/turnstile-console.ini");
const QString kDemoKey = QStringLiteral(DEMO_DIR "/demo.key");
const QByteArray kDemoHeld = "A0A1A2A3A4A5";
const QByteArray kDemoPlain = QByteArray::fromHex("A0A1A2A3A4A5");
// The controller's block for it: each nibble n goes as (15-n)*16+n.
const QByteArray kDemoBlock = QByteArray::fromHex("5AF05AE15AD25AC35AB45AA5");

KeySettings DemoSettings() {
    KeySettingsResult r = LoadKeySettings(kDemoSettings.toStdString());
    if (!r.ok) qFatal("demo settings: %s", r.error.c_str());
    return r.settings;
}

QByteArray Held(const KeyLoadResult& r) {
    const std::string_view t = r.heldKey.Text();
    return QByteArray(t.data(), qsizetype(t.size()));
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestKeyLoading : public QObject {
    Q_OBJECT

private slots:
    void demoFileGivesTheHeldKey() {
        const KeyLoadResult r = LoadKeyFile(kDemoKey, DemoSettings());
        QCOMPARE(int(r.status), int(KeyLoadStatus::Ok));
        QCOMPARE(Held(r), kDemoHeld);
        QCOMPARE(KeyLoadMessage(r), QString());
    }

    void refusedFiles_data() {
        QTest::addColumn<QString>("kind"); // "bytes", "missing" or "folder"
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message"); // for ReadFailed: how it starts after the path

        const QByteArray good = ReadAll(kDemoKey);
        QByteArray badCrc = good;
        badCrc[15] = char(badCrc[15] ^ 1);
        const int badFormat = int(KeyLoadStatus::BadFormat);
        const QString format = QStringLiteral("Неверный формат файла");
        QTest::newRow("empty") << "bytes" << QByteArray() << badFormat << format;
        QTest::newRow("15 bytes") << "bytes" << good.left(15) << badFormat << format;
        QTest::newRow("17 bytes") << "bytes" << good + "x" << badFormat << format;
        QTest::newRow("CRC wrong") << "bytes" << badCrc << int(KeyLoadStatus::BadCrc)
                                   << QStringLiteral("Неверный CRC файла");
        QTest::newRow("no such file")
            << "missing" << QByteArray() << int(KeyLoadStatus::ReadFailed)
            << QStringLiteral(": ") + QString::fromUtf8(kFileNotFoundReason);
        QTest::newRow("a folder")
            << "folder" << QByteArray() << int(KeyLoadStatus::ReadFailed)
            << QStringLiteral(": ") + QString::fromUtf8(kNotRegularFileReason);
    }
    void refusedFiles() {
        QFETCH(QString, kind);
        QFETCH(QByteArray, content);
        QFETCH(int, status);
        QFETCH(QString, message);

        QTemporaryDir dir;
        QString path = dir.path();
        if (kind == "missing") path = dir.filePath(QStringLiteral("none.key"));
        if (kind == "bytes") {
            path = dir.filePath(QStringLiteral("refused.key"));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        const KeyLoadResult r = LoadKeyFile(path, DemoSettings());
        QCOMPARE(int(r.status), status);
        QVERIFY(r.heldKey.Empty());
        if (r.status == KeyLoadStatus::ReadFailed) {
            // The path, then the system's reason.
            QVERIFY2(KeyLoadMessage(r).startsWith(path + message), qPrintable(KeyLoadMessage(r)));
            QVERIFY(KeyLoadMessage(r).size() > path.size() + 2);
        } else {
            QCOMPARE(KeyLoadMessage(r), message);
        }
    }

    void deploymentSettingsFromTheEnvironment() {
        qputenv("TURNSTILE_CONSOLE_SETTINGS", kDemoSettings.toUtf8());
        const KeySettingsResult r = LoadDeploymentKeySettings();
        qunsetenv("TURNSTILE_CONSOLE_SETTINGS");
        QVERIFY2(r.ok, r.error.c_str());
        const KeyLoadResult key = LoadKeyFile(kDemoKey, r.settings);
        QCOMPARE(Held(key), kDemoHeld);
    }

    void heldKeyMovesOutAndWipesItself() {
        WipeRecorder wipes;
        {
            HeldKey a;
            for (char c : kDemoHeld) a.Append(c);
            a.Append('F'); // a 13th digit is dropped
            QCOMPARE(QByteArray(a.Text().data(), qsizetype(a.Text().size())), kDemoHeld);
            HeldKey b(std::move(a));
            QVERIFY(a.Empty());
            QCOMPARE(QByteArray(b.Text().data(), qsizetype(b.Text().size())), kDemoHeld);
            HeldKey c;
            c = std::move(b);
            QVERIFY(b.Empty());
            QCOMPARE(wipes.wipedHolding(kDemoHeld), 2); // each source as it was moved out
        }
        QCOMPARE(wipes.wipedHolding(kDemoHeld), 3); // and the last holder as it went
        QVERIFY(wipes.allZeroAfter());
    }

    void loadingWipesEveryCopyOfTheDecryptedKey() {
        const KeySettings settings = DemoSettings();
        WipeRecorder wipes;
        int inner = 0;
        {
            const KeyLoadResult r = LoadKeyFile(kDemoKey, settings);
            QCOMPARE(Held(r), kDemoHeld);
            // The decrypted bytes in the reader's work area went before it returned.
            QVERIFY(wipes.wipedHolding(kDemoPlain) >= 1);
            // The reader's result, moved out.
            inner = wipes.wipedHolding(kDemoHeld);
            QVERIFY(inner >= 1);
        }
        QCOMPARE(wipes.wipedHolding(kDemoHeld), inner + 1); // and the result the caller held
        QVERIFY(wipes.allZeroAfter());
    }

    void blockBuilderWipesTheBlockAndItsValues() {
        WipeRecorder wipes;
        {
            const KeyBlockResult block = BuildKeyBlock(kDemoHeld.toStdString());
            QCOMPARE(QByteArray(reinterpret_cast<const char*>(block.block.data()), 12),
                     kDemoBlock);
            // Every byte value parsed on the way, one wipe each.
            for (char byte : kDemoPlain)
                QVERIFY2(wipes.wipedHolding(QByteArray(1, byte)) >= 1,
                         qPrintable(QByteArray(1, byte).toHex()));
        }
        QCOMPARE(wipes.wipedHolding(kDemoBlock), 1); // the block, as the result went
        QVERIFY(wipes.allZeroAfter());
    }
};

QTEST_GUILESS_MAIN(TestKeyLoading)

#include "tst_key_loading.moc"

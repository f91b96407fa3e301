// The key layer's words: each refusal's text, byte for byte, and none for Ok.
#include <QtTest>

#include "key_texts.h"

class TestKeyTexts : public QObject {
    Q_OBJECT

private slots:
    void statusTexts_data() {
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");
        const auto row = [](const char* name, const char* actual, const char* expected) {
            QTest::newRow(name) << QString::fromUtf8(actual) << QString::fromUtf8(expected);
        };
        row("key file: bad format", KeyFileStatusText(KeyFileStatus::BadFormat),
            "Неверный формат файла");
        row("key file: bad CRC", KeyFileStatusText(KeyFileStatus::BadCrc), "Неверный CRC файла");
        row("key file: ok", KeyFileStatusText(KeyFileStatus::Ok), "");
        row("key block: bad length", KeyBlockStatusText(KeyBlockStatus::BadLength),
            "Неверная длина ключа или он не загружен");
        row("key block: bad params (two blanks)", KeyBlockStatusText(KeyBlockStatus::BadParams),
            "Параметры ключа  неверны");
        row("key block: ok", KeyBlockStatusText(KeyBlockStatus::Ok), "");
        row("not a regular file", kNotRegularFileReason, "не является обычным файлом");
        row("no file", kFileNotFoundReason, "файл не найден");
    }

    void statusTexts() {
        QFETCH(QString, actual);
        QFETCH(QString, expected);
        QCOMPARE(actual, expected);
    }

    // With nowhere to look, the text ends after the environment variable.
    void nowhereText() {
        KeyRefusalFacts nowhere;
        nowhere.refusal = KeyRefusal::SettingsMissing;
        QCOMPARE(QString::fromStdString(KeyRefusalText(nowhere)),
                 QString("Файл настроек ключей не найден: переменная окружения "
                         "TURNSTILE_CONSOLE_SETTINGS не задана"));
        nowhere.places = {"/a.ini", "/b.ini"};
        QCOMPARE(QString::fromStdString(KeyRefusalText(nowhere)),
                 QString("Файл настроек ключей не найден: переменная окружения "
                         "TURNSTILE_CONSOLE_SETTINGS не задана, и файла нет ни в одном из мест: "
                         "/a.ini; /b.ini"));
    }

    // A refused key file's words from its facts: the path where the operator
    // must find the file, the system's reason as it gave it; the file's
    // faults in the words the window always showed, without the path.
    void keyFileRefusalText_data() {
        QTest::addColumn<int>("refusal");
        QTest::addColumn<QString>("expected");
        const auto row = [](const char* name, KeyRefusal refusal, const char* expected) {
            QTest::newRow(name) << int(refusal) << QString::fromUtf8(expected);
        };
        row("not found", KeyRefusal::NotFound, "/k/ключ.key: файл не найден");
        row("not a file", KeyRefusal::NotAFile, "/k/ключ.key: не является обычным файлом");
        row("unreadable", KeyRefusal::Unreadable, "/k/ключ.key: Permission denied");
        row("wrong size", KeyRefusal::WrongSize, "Неверный формат файла");
        row("CRC", KeyRefusal::CrcMismatch, "Неверный CRC файла");
        row("none", KeyRefusal::None, "");
    }
    void keyFileRefusalText() {
        QFETCH(int, refusal);
        QFETCH(QString, expected);
        KeyRefusalFacts refused;
        refused.refusal = KeyRefusal(refusal);
        refused.path = "/k/ключ.key";
        refused.systemReason = "Permission denied";
        QCOMPARE(QString::fromStdString(KeyRefusalText(refused)), expected);
    }
};

QTEST_GUILESS_MAIN(TestKeyTexts)
#include "tst_key_texts.moc"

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
        QCOMPARE(QString::fromStdString(KeySettingsNowhereText("")),
                 QString("Файл настроек ключей не найден: переменная окружения "
                         "TURNSTILE_CONSOLE_SETTINGS не задана"));
        QCOMPARE(QString::fromStdString(KeySettingsNowhereText("/a.ini; /b.ini")),
                 QString("Файл настроек ключей не найден: переменная окружения "
                         "TURNSTILE_CONSOLE_SETTINGS не задана, и файла нет ни в одном из мест: "
                         "/a.ini; /b.ini"));
    }
};

QTEST_GUILESS_MAIN(TestKeyTexts)
#include "tst_key_texts.moc"

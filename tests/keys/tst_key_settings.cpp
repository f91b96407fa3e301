// The deployment's table and key-file key, read from the settings file.
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "key_settings.h"
#include "key_texts.h"
#include "keys_fixtures.h"
#include "non_regular_files.h"

namespace {
QString RefusalCode(KeyRefusal refusal) {
    const std::string_view code = KeyRefusalCode(refusal);
    return QString::fromLatin1(code.data(), qsizetype(code.size()));
}
// The operator's words for a refusal, as the window and turnstile-cli show them.
QString Words(const KeySettingsResult& result) {
    return QString::fromStdString(KeyRefusalText(result.refused));
}
} // namespace

using namespace keys_test;

namespace {

const QByteArray kSBox(kParamZHex);
const QByteArray kKey(kExampleKeyHex);

QByteArray Settings(const QByteArray& sbox = kSBox, const QByteArray& key = kKey) {
    return "; settings of the key files\n[keys]\ngamma_sbox = " + sbox + "\nkey_file_key = " +
           key + "\n";
}

QByteArray WithChar(QByteArray text, int at, char c) {
    text[at] = c;
    return text;
}

// Row `row` of the table with entry 1 made equal to entry 0.
QByteArray SBoxWithRepeatedEntry(int row) {
    return WithChar(kSBox, 16 * row + 1, kSBox[16 * row]);
}

bool WriteFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

std::string Utf8(const QString& text) {
    return text.toUtf8().toStdString();
}

bool IsZero(const KeySettings& settings) {
    for (const auto& row : settings.sbox.rows)
        for (std::uint8_t e : row)
            if (e != 0)
                return false;
    for (std::uint32_t k : settings.key)
        if (k != 0)
            return false;
    return true;
}

}  // namespace

class TestKeySettings : public QObject {
    Q_OBJECT

private slots:
    void findPath_data();
    void findPath();
    void locateWithNoFileNamesEveryPlace();
    void locateWithMissingEnvFileNamesIt();
    void loadsTableAndKey_data();
    void loadsTableAndKey();
    void loadsFromNonAsciiPath();
    void refused_data();
    void refused();
    void refusedNotRegularFile();
    void refusedOversizedFile();

private:
    QTemporaryDir dir_;
};

void TestKeySettings::findPath_data() {
    QTest::addColumn<QString>("env");       // "null", "empty", "missing" or "present"
    QTest::addColumn<bool>("inConfig");     // the user's file exists
    QTest::addColumn<bool>("atSite");       // the site's file exists
    QTest::addColumn<QString>("expected");  // "env", "config", "site" or "none"
    QTest::newRow("env names a missing file") << "missing" << true << true << "env";
    QTest::newRow("env names a file") << "present" << true << true << "env";
    QTest::newRow("no env, both exist: the user's") << "null" << true << true << "config";
    QTest::newRow("empty env counts as unset") << "empty" << true << false << "config";
    QTest::newRow("no env, only the site's") << "null" << false << true << "site";
    QTest::newRow("nowhere") << "null" << false << false << "none";
}

void TestKeySettings::findPath() {
    QFETCH(QString, env);
    QFETCH(bool, inConfig);
    QFETCH(bool, atSite);
    QFETCH(QString, expected);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString site = root.filePath("etc/turnstile-console");
    const QString config = root.filePath("config");
    QVERIFY(QDir().mkpath(site) && QDir().mkpath(config + "/turnstile-console"));
    const QString sitePath = site + "/turnstile-console.ini";
    const QString configPath = config + "/turnstile-console/turnstile-console.ini";
    if (atSite)
        QVERIFY(WriteFile(sitePath, Settings()));
    if (inConfig)
        QVERIFY(WriteFile(configPath, Settings()));
    const QString envPath = root.filePath(env == "missing" ? "absent.ini" : "named.ini");
    if (env == "present")
        QVERIFY(WriteFile(envPath, Settings()));

    const std::string envText = env == "empty" ? std::string() : Utf8(envPath);
    const char* envValue = env == "null" ? nullptr : envText.c_str();
    const std::string found = FindKeySettingsPath(envValue, Utf8(config), Utf8(site));

    const QString wanted = expected == "env"      ? envPath
                           : expected == "config" ? configPath
                           : expected == "site"   ? sitePath
                                                  : QString();
    QCOMPARE(QDir::cleanPath(QString::fromStdString(found)), QDir::cleanPath(wanted));
}

void TestKeySettings::locateWithNoFileNamesEveryPlace() {
    QTemporaryDir root;
    const KeySettingsResult result =
        LocateAndLoadKeySettings(nullptr, Utf8(root.filePath("cfg")), Utf8(root.filePath("etc")));
    QVERIFY(!result.ok);
    QCOMPARE(RefusalCode(result.refused.refusal), QStringLiteral("settings_missing"));
    const QString error = Words(result);
    QVERIFY2(error.contains("TURNSTILE_CONSOLE_SETTINGS"), qPrintable(error));
    // In the order they are looked in: the user's file, then the site's.
    const qsizetype user = error.indexOf(root.filePath("cfg/turnstile-console/turnstile-console.ini"));
    const qsizetype site = error.indexOf(root.filePath("etc/turnstile-console.ini"));
    QVERIFY2(user > 0 && site > user, qPrintable(error));
}

void TestKeySettings::locateWithMissingEnvFileNamesIt() {
    QTemporaryDir root;
    QVERIFY(QDir().mkpath(root.filePath("etc")));
    QVERIFY(WriteFile(root.filePath("etc/turnstile-console.ini"), Settings()));
    const std::string envPath = Utf8(root.filePath("gone.ini"));
    const KeySettingsResult result =
        LocateAndLoadKeySettings(envPath.c_str(), "", Utf8(root.filePath("etc")));
    QVERIFY(!result.ok);
    QCOMPARE(RefusalCode(result.refused.refusal), QStringLiteral("settings_not_found"));
    QCOMPARE(Words(result),
             "Файл настроек ключей " + root.filePath("gone.ini") + " не найден");
}

void TestKeySettings::loadsTableAndKey_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("plain") << Settings();
    QTest::newRow("lower-case digits") << Settings(kSBox.toLower(), kKey.toLower());
    QTest::newRow("CRLF lines and UTF-8 mark")
        << "\xEF\xBB\xBF" + Settings().replace("\n", "\r\n");
    QTest::newRow("tabs and blanks, # comment, no final newline")
        << "# demo\n  [ keys ]  \n\tgamma_sbox\t=\t" + kSBox + "  \nkey_file_key=" + kKey;
    QTest::newRow("entries of other sections ignored")
        << "[other]\ngamma_sbox = 00\nkey_file_key = zz\n" + Settings() + "[more]\nkey_file_key = 1\n";
    QTest::newRow("unknown entries in [keys] ignored")
        << "[keys]\nnote = x\n" + Settings().mid(Settings().indexOf("gamma_sbox"));
}

void TestKeySettings::loadsTableAndKey() {
    QFETCH(QByteArray, content);
    const QString path = dir_.filePath("good.ini");
    QVERIFY(WriteFile(path, content));
    const KeySettingsResult result = LoadKeySettings(Utf8(path));
    QVERIFY2(result.ok, qPrintable(Words(result)));
    QVERIFY(Words(result).isEmpty());
    QCOMPARE(int(result.refused.refusal), int(KeyRefusal::None));
    const GammaSBox expected = ParamZ();
    for (int row = 0; row < 8; ++row)
        QCOMPARE(HexBytes(result.settings.sbox.rows[row]), HexBytes(expected.rows[row]));
    for (int word = 0; word < 8; ++word)
        QCOMPARE(Hex32(result.settings.key[word]), Hex32(kExampleKey[word]));
}

void TestKeySettings::loadsFromNonAsciiPath() {
    const QString folder = dir_.filePath("Настройки");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(WriteFile(folder + "/ключи.ini", Settings()));
    const KeySettingsResult result = LoadKeySettings(Utf8(folder + "/ключи.ini"));
    QVERIFY2(result.ok, qPrintable(Words(result)));
    QCOMPARE(Hex32(result.settings.key[0]), Hex32(0xffeeddccu));
}

void TestKeySettings::refused_data() {
    QTest::addColumn<QByteArray>("content");  // empty: the file is not written
    QTest::addColumn<QString>("problem");
    // The same refusal as facts: which fault, and the section or entry it names.
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("entry");
    QTest::newRow("missing file") << QByteArray() << " не найден"
        << int(KeySettingsFault::None) << QStringLiteral("");
    QTest::newRow("empty file") << QByteArray("\n") << ": нет раздела [keys]"
        << int(KeySettingsFault::NoSection) << QStringLiteral("keys");
    QTest::newRow("entries outside [keys]")
        << Settings().replace("[keys]", "[key]") << ": нет раздела [keys]"
        << int(KeySettingsFault::NoSection) << QStringLiteral("keys");
    QTest::newRow("no gamma_sbox")
        << "[keys]\nkey_file_key = " + kKey + "\n" << ": нет записи gamma_sbox"
        << int(KeySettingsFault::NoEntry) << QStringLiteral("gamma_sbox");
    QTest::newRow("no key_file_key")
        << "[keys]\ngamma_sbox = " + kSBox + "\n" << ": нет записи key_file_key"
        << int(KeySettingsFault::NoEntry) << QStringLiteral("key_file_key");
    QTest::newRow("key_file_key without =")
        << "[keys]\ngamma_sbox = " + kSBox + "\nkey_file_key " + kKey + "\n"
        << ": нет записи key_file_key"
        << int(KeySettingsFault::NoEntry) << QStringLiteral("key_file_key");
    QTest::newRow("gamma_sbox given twice")
        << Settings() + "gamma_sbox = " + kSBox + "\n"
        << ": запись gamma_sbox задана больше одного раза"
        << int(KeySettingsFault::RepeatedEntry) << QStringLiteral("gamma_sbox");
    QTest::newRow("gamma_sbox 127 digits")
        << Settings(kSBox.left(127))
        << ": в записи gamma_sbox неверная длина: нужно шестнадцатеричных цифр: 128, найдено знаков: 127"
        << int(KeySettingsFault::WrongLength) << QStringLiteral("gamma_sbox");
    QTest::newRow("gamma_sbox 129 digits")
        << Settings(kSBox + "0")
        << ": в записи gamma_sbox неверная длина: нужно шестнадцатеричных цифр: 128, найдено знаков: 129"
        << int(KeySettingsFault::WrongLength) << QStringLiteral("gamma_sbox");
    QTest::newRow("key_file_key 63 digits")
        << Settings(kSBox, kKey.left(63))
        << ": в записи key_file_key неверная длина: нужно шестнадцатеричных цифр: 64, найдено знаков: 63"
        << int(KeySettingsFault::WrongLength) << QStringLiteral("key_file_key");
    QTest::newRow("key_file_key 65 digits")
        << Settings(kSBox, kKey + "F")
        << ": в записи key_file_key неверная длина: нужно шестнадцатеричных цифр: 64, найдено знаков: 65"
        << int(KeySettingsFault::WrongLength) << QStringLiteral("key_file_key");
    QTest::newRow("key_file_key empty")
        << Settings(kSBox, "")
        << ": в записи key_file_key неверная длина: нужно шестнадцатеричных цифр: 64, найдено знаков: 0"
        << int(KeySettingsFault::WrongLength) << QStringLiteral("key_file_key");
    QTest::newRow("key_file_key with a trailing comment")
        << Settings(kSBox, kKey + " ;x")
        << ": в записи key_file_key неверная длина: нужно шестнадцатеричных цифр: 64, найдено знаков: 67"
        << int(KeySettingsFault::WrongLength) << QStringLiteral("key_file_key");
    QTest::newRow("key_file_key letter G at 10")
        << Settings(kSBox, WithChar(kKey, 9, 'G'))
        << ": в записи key_file_key знак номер 10 не является шестнадцатеричной цифрой"
        << int(KeySettingsFault::NotHex) << QStringLiteral("key_file_key");
    QTest::newRow("key_file_key blank at 33")
        << Settings(kSBox, WithChar(kKey, 32, ' '))
        << ": в записи key_file_key знак номер 33 не является шестнадцатеричной цифрой"
        << int(KeySettingsFault::NotHex) << QStringLiteral("key_file_key");
    QTest::newRow("gamma_sbox letter x at 1")
        << Settings(WithChar(kSBox, 0, 'x'))
        << ": в записи gamma_sbox знак номер 1 не является шестнадцатеричной цифрой"
        << int(KeySettingsFault::NotHex) << QStringLiteral("gamma_sbox");
    QTest::newRow("gamma_sbox row 0 repeats an entry")
        << Settings(SBoxWithRepeatedEntry(0))
        << ": строка 0 (счёт с нуля) таблицы gamma_sbox не является перестановкой чисел от 0 до 15"
        << int(KeySettingsFault::NotPermutation) << QStringLiteral("gamma_sbox");
    QTest::newRow("gamma_sbox row 7 repeats an entry")
        << Settings(SBoxWithRepeatedEntry(7))
        << ": строка 7 (счёт с нуля) таблицы gamma_sbox не является перестановкой чисел от 0 до 15"
        << int(KeySettingsFault::NotPermutation) << QStringLiteral("gamma_sbox");
    QTest::newRow("gamma_sbox all zero")
        << Settings(QByteArray(128, '0'))
        << ": строка 0 (счёт с нуля) таблицы gamma_sbox не является перестановкой чисел от 0 до 15"
        << int(KeySettingsFault::NotPermutation) << QStringLiteral("gamma_sbox");
    QTest::newRow("table good, key bad: key is named")
        << Settings(kSBox, WithChar(kKey, 63, 'Z'))
        << ": в записи key_file_key знак номер 64 не является шестнадцатеричной цифрой"
        << int(KeySettingsFault::NotHex) << QStringLiteral("key_file_key");
}

void TestKeySettings::refused() {
    QFETCH(QByteArray, content);
    QFETCH(QString, problem);
    QFETCH(int, fault);
    QFETCH(QString, entry);
    const QString path = dir_.filePath(QStringLiteral("refused-%1.ini").arg(QTest::currentDataTag()));
    QFile::remove(path);
    if (!content.isEmpty())
        QVERIFY(WriteFile(path, content));

    const KeySettingsResult result = LoadKeySettings(Utf8(path));
    QVERIFY(!result.ok);
    QVERIFY(IsZero(result.settings));
    QCOMPARE(int(result.refused.fault), fault);
    QCOMPARE(QString::fromStdString(result.refused.entry), entry);
    QCOMPARE(QString::fromStdString(result.refused.path), path);
    const QString error = Words(result);
    QCOMPARE(error, "Файл настроек ключей " + path + problem);
    // A file that is there but wrong is malformed, one that is not there not found.
    QCOMPARE(RefusalCode(result.refused.refusal),
             content.isEmpty() ? QStringLiteral("settings_not_found") : QStringLiteral("settings_malformed"));
    // Nothing of the values, whether the faulty one or the other.
    QString withoutPath = error;
    withoutPath.remove(path);
    QVERIFY2(!LeaksHex(withoutPath, kParamZHex), qPrintable(error));
    QVERIFY2(!LeaksHex(withoutPath, kExampleKeyHex), qPrintable(error));
}

void TestKeySettings::refusedNotRegularFile() {
    // Each refused at once, with the text of a file that cannot be read.
    QTemporaryDir dir;
    const QList<NonRegularFile> files = MakeNonRegularFiles(dir);
    if (files.isEmpty())
        QSKIP("no FIFO or /dev/zero here");
    for (const NonRegularFile& f : files) {
        const KeySettingsResult result = LoadKeySettings(Utf8(f.path));
        QVERIFY2(!result.ok, f.kind);
        QCOMPARE(Words(result), "Файл настроек ключей " + f.path + " не удаётся прочитать");
        QCOMPARE(RefusalCode(result.refused.refusal), QStringLiteral("settings_unreadable"));
    }
    // Through the search too: the environment names a FIFO.
    const KeySettingsResult found =
        LocateAndLoadKeySettings(Utf8(files[0].path).c_str(), Utf8(dir.path()), Utf8(dir.path()));
    QVERIFY(!found.ok);
    QCOMPARE(Words(found), "Файл настроек ключей " + files[0].path + " не удаётся прочитать");
}

void TestKeySettings::refusedOversizedFile() {
    const QString path = dir_.filePath("huge.ini");
    QVERIFY(WriteFile(path, Settings() + QByteArray(70 * 1024, ';')));
    const KeySettingsResult result = LoadKeySettings(Utf8(path));
    QVERIFY(!result.ok);
    QCOMPARE(Words(result),
             "Файл настроек ключей " + path +
                 " слишком велик для файла настроек (больше 65536 байт)");
}

QTEST_GUILESS_MAIN(TestKeySettings)
#include "tst_key_settings.moc"

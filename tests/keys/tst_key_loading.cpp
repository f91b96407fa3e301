// Key handling as a program does it: the key file read from a path with the
// deployment's settings, the held key that wipes itself, and every temporary
// copy of the decrypted key wiped after use.
#include <QtTest>

#include <QFile>
#include <QTemporaryDir>

#include "key_block.h"
#include "key_loading.h"
#include "key_memory.h"
#include "key_texts.h"
#include "wipe_recorder.h"

#include <csignal>
#include <cstdint>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString kDemoSettings = QStringLiteral(DEMO_DIR "/turnstile-console.ini");
const QString kDemoKey = QStringLiteral(DEMO_DIR "/demo.key");
const QByteArray kDemoHeld = "A0A1A2A3A4A5";
const QByteArray kDemoPlain = QByteArray::fromHex("A0A1A2A3A4A5");
// The controller's block for it: each nibble n goes as (15-n)*16+n.
const QByteArray kDemoBlock = QByteArray::fromHex("5AF05AE15AD25AC35AB45AA5");

KeySettings DemoSettings() {
    KeySettingsResult r = LoadKeySettings(kDemoSettings.toStdString());
    if (!r.ok) qFatal("demo settings: %s", KeyRefusalText(r.refused).c_str());
    return r.settings;
}

QByteArray Held(const KeyLoadResult& r) {
    const std::string_view t = r.heldKey.Text();
    return QByteArray(t.data(), qsizetype(t.size()));
}

// The VmFlags of the mapping of /proc/self/smaps that holds `address`.
QByteArrayList MappingFlags(const void* address) {
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly)) return {};
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    bool inside = false;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        // A mapping's first line: "7f12a000-7f12b000 rw-p 00000000 00:00 0".
        const int dash = line.indexOf('-');
        const int space = line.indexOf(' ');
        bool ok1 = false, ok2 = false;
        const std::uintptr_t from = dash > 0 ? line.left(dash).toULongLong(&ok1, 16) : 0;
        const std::uintptr_t to = space > dash ? line.mid(dash + 1, space - dash - 1).toULongLong(&ok2, 16) : 0;
        if (ok1 && ok2) {
            inside = from <= at && at < to;
        } else if (inside && line.startsWith("VmFlags:")) {
            return line.mid(8).simplified().split(' ');
        }
    }
    return {};
}

// Forks a child that, holding a key when asked, crashes with SIGSEGV in
// `folder` with no limit on the core's size; tells whether a core was left.
bool CrashLeavesCore(const QString& folder, const QByteArray& keyFile, const KeySettings& settings, bool holdKey) {
    const QByteArray where = QFile::encodeName(folder);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::chdir(where.constData()) != 0) ::_exit(2);
        const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        ::setrlimit(RLIMIT_CORE, &unlimited);
        KeyFileResult held;
        if (holdKey) held = ReadKeyFile(std::string_view(keyFile.constData(), std::size_t(keyFile.size())), settings);
        std::signal(SIGSEGV, SIG_DFL);
        std::raise(SIGSEGV);
        ::_exit(3);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    const bool dumped = WIFSIGNALED(status) && WCOREDUMP(status);
    return dumped || !QDir(folder).entryList({QStringLiteral("core*")}, QDir::Files).isEmpty();
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The operator's words for a refused key file, as the window shows them.
QString Message(const KeyLoadResult& r) { return QString::fromStdString(KeyRefusalText(r.refused)); }

} // namespace

class TestKeyLoading : public QObject {
    Q_OBJECT

private slots:
    void crashWhileHoldingAKeyLeavesNoCore() {
        QTemporaryDir without, with;
        const QByteArray file = ReadAll(kDemoKey);
        const KeySettings settings = DemoSettings();
        // First of the cases: this process has held no key yet, so it is
        // still dumpable and its children may dump; only the second child
        // holds one.
        if (!CrashLeavesCore(without.path(), file, settings, false))
            QSKIP("this system leaves no core of a crash here (core_pattern, limits)");
        QVERIFY(!CrashLeavesCore(with.path(), file, settings, true));
    }

    void demoFileGivesTheHeldKey() {
        const KeyLoadResult r = LoadKeyFile(kDemoKey, DemoSettings());
        QCOMPARE(int(r.status), int(KeyLoadStatus::Ok));
        QCOMPARE(Held(r), kDemoHeld);
        QCOMPARE(Message(r), QString());
        QCOMPARE(int(r.refused.refusal), int(KeyRefusal::None));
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
            QVERIFY2(Message(r).startsWith(path + message), qPrintable(Message(r)));
            QVERIFY(Message(r).size() > path.size() + 2);
            QCOMPARE(QString::fromStdString(r.refused.path), path);
        } else {
            QCOMPARE(Message(r), message);
        }
    }

    void deploymentSettingsFromTheEnvironment() {
        qputenv("TURNSTILE_CONSOLE_SETTINGS", kDemoSettings.toUtf8());
        const KeySettingsResult r = LoadDeploymentKeySettings();
        qunsetenv("TURNSTILE_CONSOLE_SETTINGS");
        QVERIFY2(r.ok, KeyRefusalText(r.refused).c_str());
        const KeyLoadResult key = LoadKeyFile(kDemoKey, r.settings);
        QCOMPARE(Held(key), kDemoHeld);
    }

    // With no variable, the user's file then the site's are looked in, and the
    // refusal names both; the program's own folder is no place for settings.
    void deploymentSettingsNowhereNamesTheUsersAndTheSitesFile() {
#ifdef Q_OS_WIN
        QSKIP("Windows looks beside the program");
#endif
        if (QFile::exists(QStringLiteral("/etc/turnstile-console/turnstile-console.ini")))
            QSKIP("this machine has a site settings file");
        QTemporaryDir config;
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        qunsetenv("TURNSTILE_CONSOLE_SETTINGS");
        const KeySettingsResult r = LoadDeploymentKeySettings();
        const QString found = DeploymentKeySettingsPath();
        qputenv("XDG_CONFIG_HOME", oldConfig);
        QVERIFY(!r.ok);
        QVERIFY(found.isEmpty());
        QCOMPARE(int(r.refused.refusal), int(KeyRefusal::SettingsMissing));
        const QString error = QString::fromStdString(KeyRefusalText(r.refused));
        const qsizetype user = error.indexOf(config.path() + "/turnstile-console/turnstile-console.ini");
        const qsizetype site = error.indexOf("/etc/turnstile-console/turnstile-console.ini");
        QVERIFY2(user > 0 && site > user, qPrintable(error));
        QVERIFY2(!error.contains(QCoreApplication::applicationDirPath()), qPrintable(error));
        QCOMPARE(KeySettingsSiteDir(), QStringLiteral("/etc/turnstile-console"));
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

    void heldKeyIsKeptOutOfCoreDumpsAndSwap() {
        // A held key's digits lie in a page of their own that a core dump
        // leaves out ("dd") and, where the memory limit allows, locked in
        // memory ("lo"); and the process is no longer dumpable.
        const KeyLoadResult r = LoadKeyFile(kDemoKey, DemoSettings());
        QCOMPARE(Held(r), kDemoHeld);
#if defined(__linux__)
        QVERIFY(key_memory::ProcessProtected());
        const QByteArrayList flags = MappingFlags(r.heldKey.Storage());
        QVERIFY2(flags.contains("dd"), flags.join(' ').constData());
        rlimit lockable{};
        ::getrlimit(RLIMIT_MEMLOCK, &lockable);
        if (lockable.rlim_cur >= rlim_t(::sysconf(_SC_PAGESIZE)))
            QVERIFY2(flags.contains("lo"), flags.join(' ').constData());
#else
        QSKIP("the process's protection is Linux's");
#endif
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

// The session file on its own: where it goes, its lines, the old files it
// removes at start, and a disk that refuses a write.
#include "session_log.h"
#include "text_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {
const QDateTime kStart(QDate(2026, 12, 17), QTime(6, 53, 11, 123));

void makeFile(const QString& path, qint64 size) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QVERIFY(f.write(QByteArray(size, 'x')) == size);
}

QStringList names(const QString& folder) {
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}
} // namespace

class TestSessionLog : public QObject {
    Q_OBJECT
private slots:
    void folderFollowsXdgStateHome_data() {
        QTest::addColumn<QByteArray>("state");
        QTest::addColumn<QString>("folder");
        QTest::newRow("set") << QByteArray("/var/tmp/state") << "/var/tmp/state/turnstile-console";
        QTest::newRow("unset") << QByteArray() << QDir::homePath() + "/.local/state/turnstile-console";
        QTest::newRow("relative: ignored") << QByteArray("state")
                                           << QDir::homePath() + "/.local/state/turnstile-console";
    }
    void folderFollowsXdgStateHome() {
        QFETCH(QByteArray, state);
        QFETCH(QString, folder);
        const QByteArray saved = qgetenv("XDG_STATE_HOME");
        if (state.isNull())
            qunsetenv("XDG_STATE_HOME");
        else
            qputenv("XDG_STATE_HOME", state);
        const QString got = SessionLog::DefaultFolder();
        qputenv("XDG_STATE_HOME", saved);
        QCOMPARE(got, folder);
    }

    void linesWithTheirLocalTime() {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("a/b"));
        SessionLog log;
        QString reason;
        QVERIFY2(log.Start(folder, kStart, &reason), qPrintable(reason));
        QCOMPARE(log.FilePath(), folder + QStringLiteral("/2026-12-17_06-53-11.123.log"));
        QVERIFY(!log.Write(QStringLiteral("Турникет присутствует :)"), kStart));
        QVERIFY(!log.Write(QStringLiteral("1  Карта №: 300 (0001E240)"), kStart.addMSecs(1005)));
        QCOMPARE(ReadLines(log.FilePath()),
                 (QStringList{QStringLiteral("2026-12-17 06:53:11.123 Турникет присутствует :)"),
                              QStringLiteral("2026-12-17 06:53:12.128 1  Карта №: 300 (0001E240)")}));
    }

    // At start the oldest files go until this run's file and the rest make
    // at most the count, and the rest at most the size. Files of other names
    // are never touched.
    void removesTheOldestAtStart_data() {
        QTest::addColumn<int>("oldFiles");
        QTest::addColumn<qint64>("eachSize");
        QTest::addColumn<int>("keepFiles");
        QTest::addColumn<qint64>("keepBytes");
        QTest::addColumn<int>("kept"); // the newest old files left
        QTest::newRow("under both limits") << 3 << qint64(10) << 30 << qint64(1000) << 3;
        QTest::newRow("count: 29 old files and this run's") << 35 << qint64(10) << 30 << qint64(100000) << 29;
        QTest::newRow("size: at most 50 bytes together") << 10 << qint64(10) << 30 << qint64(50) << 5;
        QTest::newRow("both: the stricter wins") << 10 << qint64(10) << 4 << qint64(50) << 3;
    }
    void removesTheOldestAtStart() {
        QFETCH(int, oldFiles);
        QFETCH(qint64, eachSize);
        QFETCH(int, keepFiles);
        QFETCH(qint64, keepBytes);
        QFETCH(int, kept);
        QTemporaryDir dir;
        const QString folder = dir.path();
        QStringList old;
        for (int i = 0; i < oldFiles; ++i) {
            old << SessionLog::FileNameFor(kStart.addDays(-100 + i));
            makeFile(dir.filePath(old.last()), eachSize);
        }
        makeFile(dir.filePath(QStringLiteral("notes.log")), 1000);
        makeFile(dir.filePath(QStringLiteral("2026-01-01.txt")), 1000);

        SessionLog log;
        QVERIFY(log.Start(folder, kStart, nullptr, SessionLogLimits{keepFiles, keepBytes}));
        QStringList expected = old.mid(oldFiles - kept);
        expected << QStringLiteral("2026-01-01.txt") << SessionLog::FileNameFor(kStart)
                 << QStringLiteral("notes.log");
        expected.sort();
        QCOMPARE(names(folder), expected);
    }

    void folderThatCannotBeMadeIsReported() {
        QTemporaryDir dir;
        const QString blocker = dir.filePath(QStringLiteral("file"));
        makeFile(blocker, 1);
        SessionLog log;
        QString reason;
        QVERIFY(!log.Start(blocker + QStringLiteral("/turnstile-console"), kStart, &reason));
        QVERIFY(!log.IsOn());
        QVERIFY2(reason.contains(QStringLiteral("turnstile-console")), qPrintable(reason));
        QVERIFY(!log.Write(QStringLiteral("line"))); // off: nothing to say again
    }

    // A full disk: the write fails, the reason comes once, then the log is off.
    void fullDiskTurnsTheLogOff() {
        if (!QFile::exists(QStringLiteral("/dev/full"))) QSKIP("no /dev/full on this system");
        QTemporaryDir dir;
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), dir.filePath(SessionLog::FileNameFor(kStart))));
        SessionLog log;
        QVERIFY(log.Start(dir.path(), kStart, nullptr));
        const auto reason = log.Write(QStringLiteral("line"));
        QVERIFY(reason);
        QVERIFY(!reason->isEmpty());
        QVERIFY(!log.IsOn());
        QVERIFY(!log.Write(QStringLiteral("next")));
    }
};

QTEST_GUILESS_MAIN(TestSessionLog)
#include "tst_session_log.moc"

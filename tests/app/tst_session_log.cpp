// The session file on its own: where it goes, its lines, the old files it
// removes at start, and a disk that refuses a write.
#include "evidence_files.h"
#include "session_log.h"
#include "text_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <cerrno>
#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {
const QDateTime kStart(QDate(2026, 12, 17), QTime(6, 53, 11, 123));

void makeFile(const QString& path, qint64 size) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QVERIFY(f.write(QByteArray(size, 'x')) == size);
}

// A session file as this program leaves it: the marker line, then lines; a
// large one is sparse, so that 60 MB cost no disk.
void makeSessionFile(const QString& path, qint64 size = 0) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QVERIFY(f.write(kSessionFileMarker.toUtf8() + "\n2026-12-01 10:00:00.000 Турникет присутствует :)\n") > 0);
    if (size > f.size()) QVERIFY(f.resize(size));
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

    // Each record: the time as ISO 8601 with its offset from UTC, the kind,
    // the text. The offset is the time's own, east or west of Greenwich.
    void recordsWithTimeOffsetAndKind_data() {
        QTest::addColumn<int>("offsetSeconds");
        QTest::addColumn<QString>("stamp");
        QTest::newRow("Moscow") << 3 * 3600 << "2026-12-17T06:53:11.123+03:00";
        QTest::newRow("UTC") << 0 << "2026-12-17T06:53:11.123+00:00";
        QTest::newRow("west, half hour") << -(3 * 3600 + 1800) << "2026-12-17T06:53:11.123-03:30";
    }
    void recordsWithTimeOffsetAndKind() {
        QFETCH(int, offsetSeconds);
        QFETCH(QString, stamp);
        const QDateTime at(kStart.date(), kStart.time(), QTimeZone(offsetSeconds));
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("a/b"));
        SessionLog log;
        QString reason;
        QVERIFY2(log.Start(folder, kStart, &reason), qPrintable(reason));
        QCOMPARE(log.FilePath(), folder + QStringLiteral("/2026-12-17_06-53-11.123.log"));
        QVERIFY(!log.Write(SessionRecordKind::Report, QStringLiteral("Турникет присутствует :)"), at));
        QVERIFY(!log.Write(SessionRecordKind::Operator, QStringLiteral("pressed \"Опросить турникет\""),
                           at.addMSecs(1005)));
        QVERIFY(!log.Write(SessionRecordKind::Box, QStringLiteral("Левый файл!!!"), at.addMSecs(1005)));
        // A text of several lines stays one record on one line.
        QVERIFY(!log.Write(SessionRecordKind::Box, QStringLiteral("Не могу открыть порт!\nПорт COM3 занят\r\nbusy"),
                           at.addMSecs(1005)));
        const QString later = stamp.left(17) + QStringLiteral("12.128") + stamp.mid(23);
        QCOMPARE(ReadLines(log.FilePath()),
                 (QStringList{kSessionFileMarker,
                              stamp + QStringLiteral(" report Турникет присутствует :)"),
                              later + QStringLiteral(" operator pressed \"Опросить турникет\""),
                              later + QStringLiteral(" box Левый файл!!!"),
                              later + QStringLiteral(" box Не могу открыть порт! | Порт COM3 занят | busy")}));
    }

    // A controller's text with control characters (a terminal reset and a
    // bell in its version) is kept escaped: the file is read on a terminal.
    void controlCharactersAreEscaped() {
        QTemporaryDir dir;
        SessionLog log;
        QString reason;
        QVERIFY2(log.Start(dir.path(), kStart, &reason), qPrintable(reason));
        QVERIFY(!log.Write(SessionRecordKind::Report, QStringLiteral("Версия турникета: V\x1b" "c\x07\u009b2J"), kStart));
        const QByteArray file = ReadLines(log.FilePath()).join('\n').toUtf8();
        QVERIFY2(file.endsWith(" report Версия турникета: V\\x1Bc\\x07\\x9B2J"), file.constData());
    }

    // Every kind has its own word, so grep tells them apart.
    void kindWordsAreDistinct() {
        QStringList words;
        for (const SessionRecordKind kind :
             {SessionRecordKind::Program, SessionRecordKind::Report, SessionRecordKind::Pane, SessionRecordKind::Operator,
              SessionRecordKind::Port, SessionRecordKind::File, SessionRecordKind::Box, SessionRecordKind::Loader})
            words << SessionRecordKindWord(kind);
        QCOMPARE(words, (QStringList{"program", "report", "pane", "operator", "port", "file", "box", "loader"}));
    }

    // At start the oldest of this program's files go until this run's file
    // and the rest make the count, whatever their size. Files that only look
    // like ours (another name, no marker line, a link) are never touched.
    void removesTheOldestAtStart_data() {
        QTest::addColumn<int>("oldFiles");
        QTest::addColumn<int>("keepFiles");
        QTest::addColumn<qint64>("newestSize");
        QTest::addColumn<int>("kept"); // the newest old files left
        QTest::newRow("under the count") << 3 << 30 << qint64(0) << 3;
        QTest::newRow("count: 29 old files and this run's") << 35 << 30 << qint64(0) << 29;
        QTest::newRow("a 60 MB recent file keeps the history") << 29 << 30 << qint64(60) * 1024 * 1024 << 29;
        QTest::newRow("a 60 MB file over the count") << 31 << 30 << qint64(60) * 1024 * 1024 << 29;
        QTest::newRow("a smaller count") << 10 << 4 << qint64(0) << 3;
    }
    void removesTheOldestAtStart() {
        QFETCH(int, oldFiles);
        QFETCH(int, keepFiles);
        QFETCH(qint64, newestSize);
        QFETCH(int, kept);
        QTemporaryDir dir;
        const QString folder = dir.path();
        QStringList old;
        for (int i = 0; i < oldFiles; ++i) {
            old << SessionLog::FileNameFor(kStart.addDays(-100 + i));
            makeSessionFile(dir.filePath(old.last()), i + 1 == oldFiles ? newestSize : 0);
        }
        // Not ours: other names, a log-like name without the marker (older
        // than all of ours), and a log-like link to a file of ours elsewhere.
        makeFile(dir.filePath(QStringLiteral("notes.log")), 1000);
        makeFile(dir.filePath(QStringLiteral("2026-01-01.txt")), 1000);
        const QString foreign = SessionLog::FileNameFor(kStart.addDays(-400));
        makeFile(dir.filePath(foreign), 1000);
        QTemporaryDir elsewhere;
        const QString linkTarget = elsewhere.filePath(QStringLiteral("kept.log"));
        makeSessionFile(linkTarget);
        const QString link = SessionLog::FileNameFor(kStart.addDays(-300));
        QVERIFY(QFile::link(linkTarget, dir.filePath(link)));

        SessionLog log;
        QString reason;
        QVERIFY2(log.Start(folder, kStart, &reason, SessionLogLimits{keepFiles, 8 * 1024 * 1024}), qPrintable(reason));
        QStringList expected = old.mid(oldFiles - kept);
        expected << QStringLiteral("2026-01-01.txt") << SessionLog::FileNameFor(kStart)
                 << QStringLiteral("notes.log") << foreign << link;
        expected.sort();
        QStringList present = QDir(folder).entryList(QDir::Files | QDir::System, QDir::Name);
        QCOMPARE(present, expected);
        QVERIFY(QFile::exists(linkTarget));
        if (newestSize > 0 && kept > 0) QCOMPARE(QFileInfo(dir.filePath(old.last())).size(), newestSize);
    }

    // Each run's file has a bound: reached, the file says so in a last line,
    // the log turns off and says why, this once.
    void runFileStopsAtItsBound() {
        QTemporaryDir dir;
        SessionLog log;
        QVERIFY(log.Start(dir.path(), kStart, nullptr, SessionLogLimits{30, 400}));
        std::optional<QString> reason;
        int written = 0;
        while (!(reason = log.Write(SessionRecordKind::Report, QStringLiteral("1  Карта №: 300 (0001E240)"), kStart)) && written < 100)
            ++written;
        QVERIFY(reason);
        QCOMPARE(*reason, kSessionFileFullReason.arg(400));
        QVERIFY(!log.IsOn());
        QVERIFY(!log.Write(SessionRecordKind::Pane, QStringLiteral("next")));
        const QStringList lines = ReadLines(log.FilePath());
        QCOMPARE(lines.size(), written + 2); // the marker, the lines, the note
        QVERIFY2(lines.last().endsWith(kSessionFileFullNote.arg(400)), qPrintable(lines.last()));
        QVERIFY(QFileInfo(log.FilePath()).size() - lines.last().toUtf8().size() - 1 <= 400);
    }

    // The session file's own path must be a regular file of ours: anything
    // else there is refused at once, with the reason, and left as it is.
    void sessionPathThatIsNoRegularFileIsRefused_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("FIFO") << "fifo" << "is a FIFO, not a regular file";
        QTest::newRow("folder") << "folder" << "is a folder, not a regular file";
        QTest::newRow("symbolic link") << "link" << "is a symbolic link";
    }
    void sessionPathThatIsNoRegularFileIsRefused() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir dir, elsewhere;
        const QString target = elsewhere.filePath(QStringLiteral("target"));
        makeFile(target, 5);
        const QString path = dir.filePath(SessionLog::FileNameFor(kStart));
        if (kind == "fifo") QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        if (kind == "folder") QVERIFY(QDir().mkpath(path));
        if (kind == "link") QVERIFY(QFile::link(target, path));
        SessionLog log;
        QString why;
        QVERIFY(!log.Start(dir.path(), kStart, &why));
        QVERIFY(!log.IsOn());
        QVERIFY2(why.contains(reason), qPrintable(why));
        QCOMPARE(QFileInfo(target).size(), 5);
    }

    void switchedOffByTheEnvironment_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("off");
        QTest::newRow("unset") << QByteArray() << false;
        QTest::newRow("1") << QByteArray("1") << true;
        QTest::newRow("yes") << QByteArray("yes") << true;
        QTest::newRow("0") << QByteArray("0") << false;
        QTest::newRow("no") << QByteArray("no") << false;
        QTest::newRow("empty") << QByteArray("") << false;
    }
    void switchedOffByTheEnvironment() {
        QFETCH(QByteArray, value);
        QFETCH(bool, off);
        if (value.isNull()) qunsetenv(kNoSessionLogVariable);
        else qputenv(kNoSessionLogVariable, value);
        QCOMPARE(SessionLogSwitchedOffByEnvironment(), off);
        qunsetenv(kNoSessionLogVariable);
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
        QVERIFY(!log.Write(SessionRecordKind::Pane, QStringLiteral("line"))); // off: nothing to say again
    }

    // A full disk: the write fails with the system's reason, given once,
    // then the log is off.
    void fullDiskTurnsTheLogOff() {
        if (!QFile::exists(QStringLiteral("/dev/full"))) QSKIP("no /dev/full on this system");
        auto full = std::make_unique<QFile>(QStringLiteral("/dev/full"));
        QVERIFY(full->open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        SessionLog log;
        log.StartOn(std::move(full));
        const auto reason = log.Write(SessionRecordKind::Pane, QStringLiteral("line"));
        QVERIFY(reason);
        QCOMPARE(*reason, qt_error_string(ENOSPC));
        QVERIFY(!log.IsOn());
        QVERIFY(!log.Write(SessionRecordKind::Pane, QStringLiteral("next")));
    }

    // A disk that fills up in the middle of a line: the system takes part of
    // it. The reason is the system's, not "unknown", and the file ends with
    // the last whole line, never inside a character. The process's file size
    // limit plays the full disk.
    void diskFullInTheMiddleOfALineLeavesWholeLines() {
        QTemporaryDir dir;
        SessionLog log;
        QVERIFY(log.Start(dir.path(), kStart, nullptr));
        QVERIFY(!log.Write(SessionRecordKind::Report, QStringLiteral("Турникет присутствует :)"), kStart));
        const QByteArray before = ReadBytes(log.FilePath());
        // Room for the time stamp, the kind and 3 bytes more: the line is
        // cut inside its second letter, each of which takes two bytes.
        const qint64 stampAndKind = IsoTimeWithOffset(kStart).size() + qsizetype(sizeof(" report ")) - 1;
        const qint64 room = before.size() + stampAndKind + 3;
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &saved) == 0);
        rlimit small = saved;
        small.rlim_cur = rlim_t(room);
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
        const auto reason = log.Write(SessionRecordKind::Report, QStringLiteral("Считыватель 1 не работает!!!"), kStart);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY(reason);
        QCOMPARE(*reason, qt_error_string(EFBIG));
        QVERIFY(!log.IsOn());
        QCOMPARE(ReadBytes(log.FilePath()), before);
    }
};

QTEST_GUILESS_MAIN(TestSessionLog)
#include "tst_session_log.moc"

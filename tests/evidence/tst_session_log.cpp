// The session file on its own: where it goes, its lines, the old files it
// removes at start, and a disk that refuses a write.
#include "file_size_limit.h"
#include "evidence_files.h"
#include "evidence_texts.h"
#include "output_file.h"
#include "session_log.h"
#include "text_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QRegularExpression>
#include <QTimeZone>

#include <cerrno>
#include <memory>
#include <optional>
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

// Sets a variable of the environment for a test, or unsets it (a null
// value), and puts back what was there.
class EnvironmentFor {
public:
    EnvironmentFor(const char* name, const QByteArray& value) : name_(name), saved_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name)) {
        if (value.isNull()) qunsetenv(name);
        else qputenv(name, value);
    }
    ~EnvironmentFor() {
        if (had_) qputenv(name_, saved_);
        else qunsetenv(name_);
    }
private:
    const char* name_;
    QByteArray saved_;
    bool had_;
};


const QRegularExpression kStamped(QStringLiteral(
    "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d ([a-z]+) (.*)$"));
// The removal's own count, and the run's count so far: the record of an
// earlier removal may have gone with a later one.
const QRegularExpression kPartsRemoved(QStringLiteral(
    "^-- ради места в папке удалены части [0-9, ]+ этого журнала, строк в них: \\d+ \\(всего удалено строк: (\\d+)\\)$"));

// What a run's parts in folder hold, part after part: the pane lines
// ("строка N") found, all lines counted as removed with parts, and each
// part's shape checked (marker first; a later part names its part; every
// part but the last names the next).
struct PartsRead {
    QList<int> numbers;
    qint64 counted = 0;
    QStringList failures;
};
PartsRead readParts(const QString& folder, const QString& run) {
    PartsRead out;
    QStringList files;
    for (const QString& name : QDir(folder).entryList({run + QStringLiteral("*.log")}, QDir::Files)) {
        const auto parsed = ParseRunFileName(name, QStringLiteral(".log"));
        if (parsed && parsed->run == run) files << name;
    }
    std::sort(files.begin(), files.end(), [](const QString& a, const QString& b) {
        return ParseRunFileName(a, ".log")->part < ParseRunFileName(b, ".log")->part;
    });
    for (int f = 0; f < files.size(); ++f) {
        const int part = ParseRunFileName(files[f], ".log")->part;
        const QStringList lines = ReadLines(QDir(folder).filePath(files[f]));
        if (lines.value(0) != kSessionFileMarker) out.failures << files[f] + ": no marker";
        if (part > 1 && !lines.value(1).endsWith(SessionFilePartText(part, run + ".log")))
            out.failures << files[f] + ": no part record: " + lines.value(1);
        if (f + 1 < files.size() && !lines.last().contains(QStringLiteral("дальше строки в ") + RunFilePartName(run, part + 1, ".log")))
            out.failures << files[f] + ": does not name the next part: " + lines.last();
        for (const QString& line : lines.mid(1)) {
            const auto m = kStamped.match(line);
            if (!m.hasMatch()) {
                out.failures << files[f] + ": " + line;
                continue;
            }
            if (m.captured(1) == "report") out.numbers << m.captured(2).section(' ', 1).toInt();
            if (const auto r = kPartsRemoved.match(m.captured(2)); r.hasMatch())
                out.counted = std::max(out.counted, r.captured(1).toLongLong());
        }
    }
    return out;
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
        QVERIFY2(log.Start(folder, kStart, &reason, SessionLogLimits{.keepRuns = keepFiles}), qPrintable(reason));
        QStringList expected = old.mid(oldFiles - kept);
        expected << QStringLiteral("2026-01-01.txt") << SessionLog::FileNameFor(kStart)
                 << QStringLiteral("notes.log") << foreign << link;
        expected.sort();
        QStringList present = QDir(folder).entryList(QDir::Files | QDir::System, QDir::Name);
        QCOMPARE(present, expected);
        QVERIFY(QFile::exists(linkTarget));
        if (newestSize > 0 && kept > 0) QCOMPARE(QFileInfo(dir.filePath(old.last())).size(), newestSize);
    }

    // A run goes on in parts past each part's bound: RUN.log, RUN.2.log ...,
    // each beginning with the marker, each but the last naming the next; no
    // line is lost while the folder has room.
    void runGoesOnInParts() {
        QTemporaryDir dir;
        SessionLog log;
        QVERIFY(log.Start(dir.path(), kStart, nullptr, SessionLogLimits{.partBytes = 400}));
        for (int i = 1; i <= 100; ++i)
            QVERIFY(!log.Write(SessionRecordKind::Report, QStringLiteral("строка %1").arg(i), kStart));
        QVERIFY(log.IsOn());
        QVERIFY(log.PartPath() != log.FilePath());
        const PartsRead read = readParts(dir.path(), RunFileStem(kStart));
        QVERIFY2(read.failures.isEmpty(), qPrintable(read.failures.join('\n')));
        QList<int> all;
        for (int i = 1; i <= 100; ++i) all << i;
        QCOMPARE(read.numbers, all);
        QCOMPARE(read.counted, 0);
        for (const QString& name : names(dir.path())) QVERIFY2(QFileInfo(dir.filePath(name)).size() <= 400 + 200, qPrintable(name));
    }

    // A run that alone outgrows the folder's bound: its oldest parts after
    // the first go, and the part after them counts their lines. Every line
    // is in a file or counted; the folder stays within its bound.
    void runOutgrowingTheFolderLosesOnlyCountedLines_data() {
        QTest::addColumn<int>("lines");
        QTest::addColumn<qint64>("partBytes");
        QTest::addColumn<qint64>("allBytes");
        QTest::newRow("1000 lines, parts of 8 KiB, 40 KiB in all") << 1000 << qint64(8192) << qint64(40960);
        QTest::newRow("3000 lines, parts of 2 KiB, 9 KiB in all") << 3000 << qint64(2048) << qint64(9216);
    }
    void runOutgrowingTheFolderLosesOnlyCountedLines() {
        QFETCH(int, lines);
        QFETCH(qint64, partBytes);
        QFETCH(qint64, allBytes);
        QTemporaryDir dir;
        SessionLog log;
        QVERIFY(log.Start(dir.path(), kStart, nullptr, SessionLogLimits{.partBytes = partBytes, .allBytes = allBytes}));
        for (int i = 1; i <= lines; ++i)
            QVERIFY(!log.Write(SessionRecordKind::Report, QStringLiteral("строка %1").arg(i), kStart));
        const PartsRead read = readParts(dir.path(), RunFileStem(kStart));
        QVERIFY2(read.failures.isEmpty(), qPrintable(read.failures.join('\n')));
        // In order, the first part's lines at the head, the newest at the end.
        QVERIFY(!read.numbers.isEmpty() && read.numbers.first() == 1 && read.numbers.last() == lines);
        for (int k = 1; k < read.numbers.size(); ++k) QVERIFY(read.numbers[k] > read.numbers[k - 1]);
        const qint64 missing = lines - read.numbers.size();
        QVERIFY(missing > 0);
        QCOMPARE(read.counted, missing);
        QCOMPARE(log.LinesRemoved(), missing);
        qint64 bytes = 0;
        for (const QString& name : names(dir.path())) bytes += QFileInfo(dir.filePath(name)).size();
        QVERIFY2(bytes <= allBytes + 400, qPrintable(QString::number(bytes)));
        QVERIFY(QFileInfo::exists(log.FilePath()));
    }

    // A new part makes room by removing the oldest other runs first; this
    // run's own parts go only when that is not enough.
    void newPartRemovesOtherRunsFirst() {
        QTemporaryDir dir;
        for (int i = 0; i < 3; ++i) makeSessionFile(dir.filePath(SessionLog::FileNameFor(kStart.addDays(-10 + i))), 3000);
        SessionLog log;
        QVERIFY(log.Start(dir.path(), kStart, nullptr, SessionLogLimits{.partBytes = 2000, .allBytes = 12000}));
        for (int i = 1; i <= 120; ++i) QVERIFY(!log.Write(SessionRecordKind::Report, QStringLiteral("строка %1").arg(i), kStart));
        QVERIFY(!QFileInfo::exists(dir.filePath(SessionLog::FileNameFor(kStart.addDays(-10)))));
        const PartsRead read = readParts(dir.path(), RunFileStem(kStart));
        QCOMPARE(read.counted + read.numbers.size(), 120);
        QVERIFY2(read.counted == 0, qPrintable(names(dir.path()).join(' ')));
    }

    // Whatever stands at the run's file name (a FIFO, a folder, a symbolic
    // link) is left as it is: the run's file is always a new one, and takes
    // the next name.
    void somethingAtTheRunsNameIsLeftAlone_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("folder") << "folder";
        QTest::newRow("symbolic link") << "link";
    }
    void somethingAtTheRunsNameIsLeftAlone() {
        QFETCH(QString, kind);
        QTemporaryDir dir, elsewhere;
        const QString target = elsewhere.filePath(QStringLiteral("target"));
        makeFile(target, 5);
        const QString path = dir.filePath(SessionLog::FileNameFor(kStart));
        if (kind == "fifo") QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        if (kind == "folder") QVERIFY(QDir().mkpath(path));
        if (kind == "link") QVERIFY(QFile::link(target, path));
        SessionLog log;
        QString why;
        QVERIFY2(log.Start(dir.path(), kStart, &why), qPrintable(why));
        QCOMPARE(log.FilePath(), dir.filePath(QStringLiteral("2026-12-17_06-53-11.123-2.log")));
        QVERIFY(!log.Write(SessionRecordKind::Pane, QStringLiteral("line")));
        QCOMPARE(QFileInfo(target).size(), 5);
        QVERIFY(QFileInfo(path).exists() || QFileInfo(path).isSymLink());
        QVERIFY(!QFileInfo(path).isFile() || QFileInfo(path).isSymLink());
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
        std::optional<QString> reason;
        {
            FileSizeLimit full(room);
            QVERIFY(full.Set());
            reason = log.Write(SessionRecordKind::Report, QStringLiteral("Считыватель 1 не работает!!!"), kStart);
        }
        QVERIFY(reason);
        QCOMPARE(*reason, qt_error_string(EFBIG));
        QVERIFY(!log.IsOn());
        QCOMPARE(ReadBytes(log.FilePath()), before);
    }

    // A file that a running program writes is never removed, however old its
    // name and however many runs come after it; files are ranked by when they
    // were last written, not by the time in their names (another window's
    // clock may be behind).
    void liveRunsFilesAreNeverRemoved() {
        QTemporaryDir dir;
        SessionLog live;
        QVERIFY(live.Start(dir.path(), kStart.addYears(-1), nullptr));
        QVERIFY(!live.Write(SessionRecordKind::Report, QStringLiteral("строка 1"), kStart));
        for (int i = 0; i < 31; ++i) {
            SessionLog other;
            QVERIFY(other.Start(dir.path(), kStart.addSecs(i), nullptr));
            QVERIFY(!other.Write(SessionRecordKind::Report, QStringLiteral("x"), kStart));
        }
        QVERIFY(QFileInfo::exists(live.FilePath()));
        QVERIFY(!live.Write(SessionRecordKind::Report, QStringLiteral("строка 2"), kStart));
        QCOMPARE(ReadLines(live.FilePath()).size(), 3);
        // 30 runs stay, the live one among them.
        QCOMPARE(names(dir.path()).size(), 30);
    }

    void newestWrittenStaysWhateverItsName() {
        QTemporaryDir dir;
        // Written last, named first: its window's clock was behind.
        const QString behind = dir.filePath(SessionLog::FileNameFor(kStart.addYears(-2)));
        QStringList others;
        for (int i = 0; i < 3; ++i) {
            others << dir.filePath(SessionLog::FileNameFor(kStart.addDays(-3 + i)));
            makeSessionFile(others.last());
        }
        makeSessionFile(behind);
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 0; i < 3; ++i) {
            QFile f(others[i]);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(now.addSecs(-100 + i), QFileDevice::FileModificationTime));
        }
        SessionLog log;
        QVERIFY(log.Start(dir.path(), kStart, nullptr, SessionLogLimits{.keepRuns = 3}));
        QVERIFY(QFileInfo::exists(behind));
        QVERIFY(!QFileInfo::exists(others[0]));
        QVERIFY(!QFileInfo::exists(others[1]));
        QVERIFY(QFileInfo::exists(others[2]));
    }

    // Two windows of the same millisecond: each run has its own file.
    void runsOfOneMillisecondGetFilesOfTheirOwn() {
        QTemporaryDir dir;
        SessionLog a, b, c;
        QVERIFY(a.Start(dir.path(), kStart, nullptr));
        QVERIFY(b.Start(dir.path(), kStart, nullptr));
        QVERIFY(c.Start(dir.path(), kStart, nullptr));
        QCOMPARE(a.FilePath(), dir.filePath("2026-12-17_06-53-11.123.log"));
        QCOMPARE(b.FilePath(), dir.filePath("2026-12-17_06-53-11.123-2.log"));
        QCOMPARE(c.FilePath(), dir.filePath("2026-12-17_06-53-11.123-3.log"));
        QVERIFY(!a.Write(SessionRecordKind::Report, QStringLiteral("a"), kStart));
        QVERIFY(!b.Write(SessionRecordKind::Report, QStringLiteral("b"), kStart));
        QCOMPARE(ReadLines(a.FilePath()).size(), 2);
        QVERIFY(ReadLines(a.FilePath()).last().endsWith(" report a"));
        QVERIFY(ReadLines(b.FilePath()).last().endsWith(" report b"));
        QCOMPARE(ParseRunFileName("2026-12-17_06-53-11.123-2.3.log", ".log")->run, QStringLiteral("2026-12-17_06-53-11.123-2"));
        QCOMPARE(ParseRunFileName("2026-12-17_06-53-11.123-2.3.log", ".log")->part, 3);
    }

    // The files hold card numbers: the folder is the user's alone, and so is
    // each file; those an older version left open to all are closed at start.
    void folderAndFilesAreTheUsersAlone() {
        QTemporaryDir dir;
        const QString folder = dir.filePath("state/turnstile-console");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
        const QString old = QDir(folder).filePath(SessionLog::FileNameFor(kStart.addDays(-1)));
        makeSessionFile(old);
        QVERIFY(::chmod(QFile::encodeName(old).constData(), 0644) == 0);
        SessionLog log;
        QVERIFY(log.Start(folder, kStart, nullptr));
        const auto mode = [](const QString& path) {
            struct stat st {};
            return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
        };
        QCOMPARE(mode(folder), 0700);
        QCOMPARE(mode(log.FilePath()), 0600);
        QCOMPARE(mode(old), 0600);
    }

    // Without a home the program keeps no state folder at all (not one under
    // "/"); XDG_STATE_HOME still names one.
    void noHomeNoFolder() {
        EnvironmentFor home("HOME", QByteArray());
        EnvironmentFor state("XDG_STATE_HOME", QByteArray());
        QCOMPARE(SessionLog::DefaultFolder(), QString());
        EnvironmentFor relative("HOME", "relative");
        QCOMPARE(SessionLog::DefaultFolder(), QString());
        EnvironmentFor named("XDG_STATE_HOME", "/var/tmp/state");
        QCOMPARE(SessionLog::DefaultFolder(), QStringLiteral("/var/tmp/state/turnstile-console"));
    }

    // A start on a full disk leaves no empty file; empty files of ours that
    // earlier such starts left are removed at the next start, unless a
    // running program holds them.
    void emptyFilesGo() {
        QTemporaryDir dir;
        {
            FileSizeLimit full(0);
            SessionLog log;
            QString reason;
            QVERIFY(!log.Start(dir.path(), kStart.addDays(-1), &reason));
            QVERIFY2(reason.contains(qt_error_string(EFBIG)), qPrintable(reason));
        }
        QCOMPARE(names(dir.path()), QStringList());
        const QString leftEmpty = dir.filePath(SessionLog::FileNameFor(kStart.addDays(-2)));
        makeFile(leftEmpty, 0);
        const QString heldEmpty = dir.filePath(SessionLog::FileNameFor(kStart.addDays(-3)));
        QFile holder;
        QVERIFY(OpenOutputFile(holder, heldEmpty).Ok());
        SessionLog log;
        QVERIFY(log.Start(dir.path(), kStart, nullptr));
        QVERIFY(!QFileInfo::exists(leftEmpty));
        QVERIFY(QFileInfo::exists(heldEmpty));
    }
};

QTEST_GUILESS_MAIN(TestSessionLog)
#include "tst_session_log.moc"

// The log pane with the session file behind it: every pane line in the file
// with its time, "Очистить" empties only the pane, a file that cannot be
// written costs one pane line and nothing else, the pane's cap, and
// "Сохранить журнал…" in the pane's context menu.
#include "byte_trace.h"
#include "console_texts.h"
#include "file_size_limit.h"
#include "run_evidence.h"
#include "window_fixture.h"
#include "text_file.h"

#include <QAction>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QRegularExpression>
#include <QSet>

#include "comport_texts.h"
#include "evidence_files.h"
#include <QTemporaryDir>

#include <cerrno>

namespace {
// The texts of the file's records of the given kinds (by default the pane's
// lines), without their time stamps and kinds; fails on a line without a
// time stamp with its UTC offset.
QStringList withoutStamps(const QStringList& lines,
                          const QStringList& kinds = {QStringLiteral("report"), QStringLiteral("pane")}) {
    static const QRegularExpression stamped(QStringLiteral(
        "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d ([a-z]+) (.*)$"));
    QStringList out;
    for (const QString& line : lines) {
        const auto m = stamped.match(line);
        if (!m.hasMatch())
            out << QStringLiteral("NO TIME STAMP: ") + line;
        else if (kinds.contains(m.captured(1)))
            out << m.captured(2);
    }
    return out;
}

// The file's lines after its marker line; fails when the marker is missing.
QStringList sessionLines(const QString& path) {
    QStringList lines = ReadLines(path);
    if (lines.isEmpty() || lines.first() != kSessionFileMarker) return {QStringLiteral("NO MARKER LINE")};
    return lines.mid(1);
}

// A text of several lines as the file keeps it: on one line.
QString oneLine(QString text) {
    return text.replace(QLatin1Char('\n'), QStringLiteral(" | "));
}

QStringList numbered(int from, int to) {
    QStringList out;
    for (int i = from; i <= to; ++i) out << QStringLiteral("строка %1").arg(i);
    return out;
}

QAction* saveAction(QMenu* menu) {
    for (QAction* a : menu->actions())
        if (a->text() == kSaveLogAction) return a;
    return nullptr;
}
} // namespace

class WindowSessionLogTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        state = std::make_unique<QTemporaryDir>();
        QVERIFY(state->isValid());
        qputenv("XDG_STATE_HOME", QFile::encodeName(state->path()));
    }

    void everyPaneLineGoesToTheFileWithItsTime() {
        WindowFixture fx;
        TForm1& f = *fx.form;
        QVERIFY(f.MemoLog->StartSessionFile(SessionLog::DefaultFolder()));
        const QString path = f.MemoLog->Session().FilePath();
        QVERIFY2(path.startsWith(state->path() + QStringLiteral("/turnstile-console/")), qPrintable(path));
        QCOMPARE(f.MemoLog->Cap(), LogPane::kCapWithSessionFile);

        fx.connect();
        fx.send("PXD2");
        fx.send("NIKET");
        QVERIFY(fx.waitForLogLines(2));
        f.AppendLog(QStringLiteral("Loading is 12%"));
        const QStringList shown = f.LogLines();
        QCOMPARE(shown.size(), 3);
        QCOMPARE(withoutStamps(sessionLines(path)), shown);

        // "Очистить" empties the pane, not the file.
        f.Button1->click();
        QCOMPARE(f.LogLines(), QStringList());
        fx.send("NIKET");
        QVERIFY(fx.waitForLogLines(1));
        QCOMPARE(withoutStamps(sessionLines(path)), shown + f.LogLines());
    }

    // A port that does not open: the session file says which and why, and
    // holds the box the operator saw, word for word; the pane has no line.
    void portThatDoesNotOpenIsOnRecord() {
        WindowFixture fx;
        TForm1& f = *fx.form;
        QVERIFY(f.MemoLog->StartSessionFile(SessionLog::DefaultFolder()));
        const QString missing = state->filePath(QStringLiteral("no-such-port"));
        f.ComboBox1->setEditText(missing);
        f.Button2->click();
        QCOMPARE(fx.messages.size(), 1);
        QCOMPARE(f.LogLines(), QStringList());
        const QStringList records = withoutStamps(sessionLines(f.MemoLog->Session().FilePath()),
                                                  {QStringLiteral("operator"), QStringLiteral("port"), QStringLiteral("box")});
        QCOMPARE(records, (QStringList{QStringLiteral("pressed Button2 \"Выбрать\""),
                                       QStringLiteral("not opened \"%1\": %2").arg(missing, oneLine(fx.messages[0].detail)),
                                       fx.messages[0].text + QStringLiteral(" | ") + oneLine(fx.messages[0].detail)}));
        QVERIFY(fx.messages[0].detail.contains('\n')); // the reason and the system's words below it
        QCOMPARE(fx.messages[0].text, CannotOpenPortText());
    }

    void unwritableFolderCostsOnePaneLine() {
        QTemporaryDir dir;
        const QString blocker = dir.filePath(QStringLiteral("not-a-folder"));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        WindowFixture fx;
        TForm1& f = *fx.form;
        QVERIFY(!f.MemoLog->StartSessionFile(blocker + QStringLiteral("/turnstile-console")));
        QCOMPARE(f.LogLines().size(), 1);
        QVERIFY2(f.LogLines()[0].startsWith(kSessionFileOff.arg(QString())), qPrintable(f.LogLines()[0]));
        QVERIFY(f.LogLines()[0].size() > kSessionFileOff.arg(QString()).size()); // and why
        QCOMPARE(f.MemoLog->Cap(), LogPane::kCapWithSessionFile);

        // The tool works on, and says it no more.
        fx.connect();
        QVERIFY(fx.messages.isEmpty());
        fx.send("NIKET");
        fx.send("PXD2");
        QVERIFY(fx.waitForLogLines(3));
        QCOMPARE(f.LogLines().mid(1), (QStringList{QStringLiteral("Турникет присутствует :)"),
                                                    QStringLiteral("Осуществлен проход на ВХОД")}));
        QVERIFY(fx.errors.isEmpty());
    }

    // A disk that fills up during the run (the process's file size limit
    // plays it): the line that failed still shows, one pane line says why in
    // the system's words, and the file ends with whole lines.
    void fullDiskDuringTheRun() {
        QTemporaryDir dir;
        WindowFixture fx;
        TForm1& f = *fx.form;
        QVERIFY(f.MemoLog->StartSessionFile(dir.path(), 50));
        const QString path = f.MemoLog->Session().FilePath();
        const qint64 stampAndKind = IsoTimeWithOffset(QDateTime::currentDateTime()).size() + QByteArray(" pane ").size();
        const qint64 room = QFileInfo(path).size() + stampAndKind + QByteArray("строка 1\n").size() + 5;
        {
            FileSizeLimit full(room);
            QVERIFY(full.Set());
            for (const QString& line : numbered(1, 8)) f.AppendLog(line);
        }
        const QStringList lines = f.LogLines();
        QVERIFY2(lines.size() == 9, qPrintable(lines.join(QLatin1Char('\n'))));
        QCOMPARE(lines.mid(0, 2), numbered(1, 2));
        QCOMPARE(lines[2], kSessionFileOff.arg(qt_error_string(EFBIG)));
        QCOMPARE(lines.mid(3), numbered(3, 8));
        QCOMPARE(f.MemoLog->Cap(), 50);
        QCOMPARE(withoutStamps(sessionLines(path)), numbered(1, 1));
    }

    // With the file stopped by a full disk, the pane keeps its cap: a flood
    // cannot take the window's memory. The lines it drops that are in no
    // file are counted in the pane's first line, which stays; every line is
    // in the file, in the pane, or counted.
    void capHoldsAndCountsWhileTheFileTakesNoLines() {
        QTemporaryDir dir;
        WindowFixture fx;
        TForm1& f = *fx.form;
        QVERIFY(f.MemoLog->StartSessionFile(dir.path(), 20));
        const QString path = f.MemoLog->Session().FilePath();
        const QStringList all = numbered(1, 500);
        {
            FileSizeLimit full(QFileInfo(path).size() + 10 * 60);
            QVERIFY(full.Set());
            for (const QString& line : all) f.AppendLog(line);
        }
        QCOMPARE(f.MemoLog->Cap(), 20);
        const QStringList shown = f.LogLines();
        QVERIFY2(shown.size() <= 21, qPrintable(shown.join('\n')));
        static const QRegularExpression lostNote(QStringLiteral("^-- из окна убрано старых строк, которых нет в файле журнала: (\\d+)$"));
        const auto m = lostNote.match(shown.first());
        QVERIFY2(m.hasMatch(), qPrintable(shown.first()));
        const QStringList inFile = withoutStamps(sessionLines(path), {QStringLiteral("pane")});
        QVERIFY(!inFile.isEmpty());
        QStringList inPane;
        bool offShown = false;
        for (const QString& line : shown.mid(1)) {
            if (line == kSessionFileOff.arg(qt_error_string(EFBIG))) offShown = true;
            else inPane << line;
        }
        QCOMPARE(inPane, all.mid(all.size() - inPane.size()));
        QCOMPARE(inFile, all.mid(0, inFile.size()));
        // The pane's line that the file stopped is counted too once it goes.
        QCOMPARE(m.captured(1).toInt(), all.size() - inFile.size() - inPane.size() + (offShown ? 0 : 1));
    }

    // With the file on, the pane keeps the newest lines; each drop is noted
    // in the file, never in the pane. The file keeps every line.
    void paneCapWithTheFileOn_data() {
        QTest::addColumn<int>("cap");
        QTest::addColumn<int>("lines");
        QTest::newRow("cap 10, 25 lines") << 10 << 25;
        QTest::newRow("cap 300, 1000 lines: drops in batches of 3") << 300 << 1000;
    }
    void paneCapWithTheFileOn() {
        QFETCH(int, cap);
        QFETCH(int, lines);
        WindowFixture fx;
        TForm1& f = *fx.form;
        QVERIFY(f.MemoLog->StartSessionFile(SessionLog::DefaultFolder(), cap));
        const QStringList all = numbered(1, lines);
        for (const QString& line : all) f.AppendLog(line);

        const QStringList shown = f.LogLines();
        const int batch = std::max(1, cap / 100);
        QVERIFY2(shown.size() <= cap && shown.size() > cap - batch, qPrintable(QString::number(shown.size())));
        QCOMPARE(shown, all.mid(lines - shown.size()));

        const QStringList inFile = withoutStamps(sessionLines(f.MemoLog->Session().FilePath()),
                                                 {QStringLiteral("pane"), QStringLiteral("program")});
        static const QRegularExpression dropNote(QStringLiteral("^-- из окна журнала убрано старых строк: (\\d+)$"));
        QStringList paneLines;
        int dropped = 0;
        for (const QString& line : inFile) {
            if (const auto m = dropNote.match(line); m.hasMatch())
                dropped += m.captured(1).toInt();
            else
                paneLines << line;
        }
        QCOMPARE(paneLines, all);
        QCOMPARE(dropped, lines - int(shown.size()));
    }

    // A flood past the bounds (scaled down: parts of 8 KiB, 24 KiB in all, a
    // pane of 50): the run goes on in parts, its oldest parts after the first
    // go for room, and every line is in a file, in the pane, or counted in
    // the file as removed.
    void floodPastTheBoundsLosesNoLineSilently() {
        WindowFixture fx;
        TForm1& f = *fx.form;
        QVERIFY(f.MemoLog->StartSessionFile(SessionLog::DefaultFolder(), 50,
                                            SessionLogLimits{.partBytes = 8192, .allBytes = 3 * 8192}));
        const QStringList all = numbered(1, 1000);
        for (const QString& line : all) f.AppendLog(line);
        QVERIFY(f.MemoLog->Session().IsOn());
        QCOMPARE(f.MemoLog->Cap(), 50);

        const QStringList shown = f.LogLines();
        QVERIFY(shown.size() <= 50);
        QSet<QString> inFiles;
        static const QRegularExpression removedNote(QStringLiteral("\\(всего удалено строк: (\\d+)\\)$"));
        qint64 counted = 0;
        const QDir folder(SessionLog::DefaultFolder());
        for (const QString& name : folder.entryList({QStringLiteral("*.log")}, QDir::Files)) {
            for (const QString& text : withoutStamps(sessionLines(folder.filePath(name)), {QStringLiteral("pane"), QStringLiteral("program")})) {
                if (const auto m = removedNote.match(text); m.hasMatch()) counted = std::max(counted, m.captured(1).toLongLong());
                else inFiles.insert(text);
            }
        }
        // The count is of the lines no file holds any more; the pane may
        // still show the newest of them.
        int notInFiles = 0, nowhere = 0;
        for (const QString& line : all) {
            if (inFiles.contains(line)) continue;
            ++notInFiles;
            if (!shown.contains(line)) ++nowhere;
        }
        QVERIFY(nowhere > 0);
        QCOMPARE(counted, notInFiles);
    }

    // A trace that a full disk stops says so in the pane, once, in the
    // system's words (the process's file size limit plays the full disk).
    void traceStoppedByAFullDiskIsToldInThePane() {
        QTemporaryDir dir;
        WindowFixture fx;
        TForm1& f = *fx.form;
        ShowTraceStopInPane(f);
        TraceChoice named;
        named.namedFile = dir.filePath(QStringLiteral("named.trace"));
        QString error, warning;
        QVERIFY2(StartTraceForRun(named, dir.path(), QDateTime::currentDateTime(), false, &error, &warning), qPrintable(error));
        {
            FileSizeLimit full(QFileInfo(named.namedFile).size() + 20);
            QVERIFY(full.Set());
            for (int i = 0; i < 5; ++i) TraceEvent(QStringLiteral("COM1"), QStringLiteral("an event longer than the room left"));
        }
        QTRY_COMPARE(f.LogLines(), QStringList{kByteTraceStopped.arg(qt_error_string(EFBIG))});
        QVERIFY(ReadBytes(named.namedFile).endsWith('\n'));
        StopByteTrace();
        SetByteTraceStopHandler({});
    }

    // Without a home (HOME unset, no XDG_STATE_HOME) no state folder is made
    // anywhere; the pane says why there is no session file and no trace, and
    // keeps its cap.
    void noHomeKeepsNoStateFolder() {
        WindowFixture fx;
        TForm1& f = *fx.form;
        const QByteArray home = qgetenv("HOME");
        qunsetenv("HOME");
        qunsetenv("XDG_STATE_HOME");
        const QString folder = SessionLog::DefaultFolder();
        const QDateTime now = QDateTime::currentDateTime();
        QString error, warning;
        const bool traceStarted = StartTraceForRun(TraceChoice{}, folder, now, true, &error, &warning);
        const bool traceOn = ByteTraceOn();
        const bool fileOn = StartRunSessionFile(f, folder, now);
        qputenv("HOME", home);
        QCOMPARE(folder, QString());
        QVERIFY(traceStarted);
        QVERIFY(!traceOn);
        QVERIFY(!fileOn);
        QCOMPARE(f.LogLines(), QStringList{kNoStateFolder});
        QCOMPARE(f.MemoLog->Cap(), LogPane::kCapWithSessionFile);
    }

    void noCapWithTheFileOff() {
        WindowFixture fx;
        TForm1& f = *fx.form;
        QCOMPARE(f.MemoLog->Cap(), 0);
        const QStringList all = numbered(1, 3000);
        for (const QString& line : all) f.AppendLog(line);
        QCOMPARE(f.LogLines(), all);
        QVERIFY(QDir(state->path()).isEmpty()); // nothing written without being asked
    }

    void saveLogFromTheContextMenu() {
        QTemporaryDir dir;
        WindowFixture fx;
        TForm1& f = *fx.form;
        const QStringList lines = {QStringLiteral("Турникет присутствует :)"),
                                   QStringLiteral("1  Карта №: 300 (0001E240)"),
                                   QStringLiteral("Ключ записан")};
        for (const QString& line : lines) f.AppendLog(line);

        std::unique_ptr<QMenu> menu(f.MemoLog->CreateContextMenu(QPoint(5, 5)));
        QAction* save = saveAction(menu.get());
        QVERIFY(save);
        QVERIFY(save->isEnabled());
        // Beside the stock entries, after them.
        QVERIFY(menu->actions().size() > 2);
        QCOMPARE(menu->actions().last(), save);

        // Cancelled: no file, no box.
        save->trigger();
        QVERIFY(fx.messages.isEmpty());

        fx.logSaveFile = dir.filePath(QStringLiteral("журнал.txt"));
        save->trigger();
        QFile saved(fx.logSaveFile);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
        QVERIFY(fx.messages.isEmpty());
        QCOMPARE(f.LogLines(), lines);

        // A file that cannot be written: the box says so and why.
        fx.logSaveFile = dir.filePath(QStringLiteral("no-such-folder/журнал.txt"));
        save->trigger();
        QCOMPARE(fx.messages.size(), 1);
        QCOMPARE(fx.messages[0].text, kCannotSaveLog);
        QVERIFY(!fx.messages[0].detail.isEmpty());
    }

    // The pane's own menu, as the right mouse button opens it.
    void contextMenuOpensOnThePane() {
        WindowFixture fx;
        TForm1& f = *fx.form;
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        QCOMPARE(f.Memo1->contextMenuPolicy(), Qt::CustomContextMenu);
        QMenu* shown = nullptr;
        QTimer::singleShot(0, [&] {
            shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (shown) {
                QVERIFY(saveAction(shown));
                shown->close();
            }
        });
        emit f.Memo1->customContextMenuRequested(QPoint(10, 10));
        QVERIFY(shown);
    }

    // The image's record names the file by the SHA-256 of every one of its
    // bytes, what follows the Ctrl-Z end mark included, as `sha256sum` gives
    // it (turnstile-cli records the same); a refused file names the line at
    // fault too.
    void imageRecordHashesEveryByte_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("after"); // the record's text after the file's name
        const QByteArray a(536, 'A'), b(536, 'b');
        const QString blocks2 = QStringLiteral(", 2 blocks, sha256 ");
        const QString stray = QStringLiteral(" refused: Левый файл!!! (line 2: text after the Ctrl-Z end mark), sha256 ");
        QTest::newRow("LF") << (a + "\n" + b + "\n") << blocks2;
        QTest::newRow("CR LF") << (a + "\r\n" + b + "\r\n") << blocks2;
        QTest::newRow("Ctrl-Z end mark") << (a + "\r\n" + b + "\r\n\x1a") << blocks2;
        QTest::newRow("Ctrl-Z and padding") << (a + "\n" + b + "\n\x1a\x1a\r\n" + QByteArray(300, '\0')) << blocks2;
        QTest::newRow("text after the mark") << (a + "\n\x1a" + b + "\n" + a + "\n") << stray;
    }
    void imageRecordHashesEveryByte() {
        QFETCH(QByteArray, content);
        QFETCH(QString, after);
        WindowFixture fx(true); // the loader's timers stay still
        TForm1& f = *fx.form;
        QVERIFY(f.MemoLog->StartSessionFile(SessionLog::DefaultFolder()));
        const QString image = state->filePath(QStringLiteral("image.txt"));
        QFile file(image);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
        file.close();
        fx.connect();
        fx.firmwareFile = image;
        f.Button15->click();
        f.Button16->click();
        const QString sha256 = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
        QCOMPARE(withoutStamps(sessionLines(f.MemoLog->Session().FilePath()), {QStringLiteral("file")}),
                 QStringList{QStringLiteral("image \"%1\"").arg(image) + after + sha256});
        f.Loader->Abort();
    }

private:
    std::unique_ptr<QTemporaryDir> state;
};

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    WindowSessionLogTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window_session_log.moc"

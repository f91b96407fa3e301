// The canary: one key file whose key no channel of the programs may ever
// show. It is driven through every path that handles a key (the window
// loading and writing it on a line that confirms, on one that echoes exactly
// what it is sent and on one that takes no output; turnstile-cli key on the
// same three lines), and then every channel the programs write or announce
// is searched for any two consecutive bytes of the key in any form: the
// trace, the session file, stdout, stderr and the JSON, the accessibility
// events, each process's command line and environment while it runs, and
// every file left in the state and temporary folders of each process.
//
// Runs under with_atspi.sh on an X display: a listener on a private
// accessibility bus records what the window announces (TURNSTILE_ATSPI_EVENTS).
#include "byte_trace.h"
#include "key_file.h"
#include "key_settings.h"
#include "key_texts.h"
#include "run_evidence.h"
#include "session_log.h"
#include "window_fixture.h"

#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <termios.h>
#include <optional>

namespace {
const QString kDemoSettings = QStringLiteral(DEMO_DIR "/turnstile-console.ini");

// Every key byte has two hexadecimal letters (no digits: times, counts and
// sizes never match) and no two neighbours form a word or a common run
// ("face", "dead", "beef"); none is printable, none a lead byte of the
// Cyrillic texts' UTF-8.
const MifareKey kCanary{0xDB, 0xAE, 0xFC, 0xBD, 0xEA, 0xCF};
// As "Прошить ключи" and turnstile-cli key put it on the line: the 0x4B
// header, the length and the 12 nibble bytes.
QByteArray CanaryWrite();

constexpr int kPatienceMs = 20'000;

// One way two neighbouring key bytes may be written.
struct CanaryForm {
    QString name;           // for the failure message: "spaced hex", ...
    QByteArray bytes;       // what is looked for
    bool caseless = false;  // hex: looked for in the lower-cased text
};

QByteArray Utf16(const QByteArray& latin1) {
    QByteArray out;
    for (char c : latin1) out += c, out += '\0';
    return out;
}

QList<CanaryForm> CanaryForms() {
    QList<CanaryForm> forms;
    for (int i = 0; i + 1 < int(kCanary.size()); ++i) {
        const QByteArray pair = QByteArray(1, char(kCanary[i])) + char(kCanary[i + 1]);
        const QString which = QStringLiteral("key bytes %1-%2 ").arg(i).arg(i + 1);
        forms.append({which + "raw", pair});
        forms.append({which + "raw, UTF-16", Utf16(pair)});
        const QByteArray hi = QByteArray(1, pair[0]).toHex();
        const QByteArray lo = QByteArray(1, pair[1]).toHex();
        for (const QByteArray& sep : {QByteArray(), QByteArray(" "), QByteArray(":"), QByteArray("-"),
                                      QByteArray(", "), QByteArray("\\x")}) {
            const QByteArray hex = (sep == "\\x" ? sep : QByteArray()) + hi + sep + lo;
            const QString how = sep.isEmpty() ? QStringLiteral("hex") : QStringLiteral("hex with \"%1\"").arg(QString::fromLatin1(sep));
            forms.append({which + how, hex, true});
            forms.append({which + how + ", UTF-16", Utf16(hex), true});
        }
        // The nibble block the controller takes: four block bytes per pair.
        const QByteArray block = CanaryWrite().mid(5 + 2 * i, 4);
        forms.append({which + "as nibble block", block});
        forms.append({which + "as nibble block in hex", block.toHex(), true});
        forms.append({which + "as nibble block in spaced hex", block.toHex(' '), true});
    }
    return forms;
}

QByteArray CanaryWrite() {
    QByteArray block;
    for (std::uint8_t b : kCanary)
        for (int n : {b >> 4, b & 0xF}) block += char((15 - n) * 16 + n);
    // WriteMifareKey's frame puts five bytes before them; only the 12 key
    // bytes at offset 5 are looked at here.
    return QByteArray("\0\0\0\0\0", 5) + block;
}

// Where the canary was found in `text`, one line per find: the place and the
// form, never the bytes themselves.
QStringList FindCanary(const QByteArray& text, const QString& where) {
    static const QList<CanaryForm> forms = CanaryForms();
    const QByteArray lower = text.toLower(); // ASCII letters only
    QStringList found;
    for (const CanaryForm& form : forms) {
        Q_ASSERT(form.bytes.size() >= 2);
        const QByteArray& hay = form.caseless ? lower : text;
        for (qsizetype at = hay.indexOf(form.bytes); at >= 0; at = hay.indexOf(form.bytes, at + 1))
            found << QStringLiteral("%1 at offset %2: %3").arg(where).arg(at).arg(form.name);
    }
    return found;
}

QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A session bus's address carries a random GUID in hex, which is no output
// of ours: it is blanked before the environment is searched.
QByteArray WithoutBusGuids(QByteArray environment) {
    static const QRegularExpression guid(QStringLiteral("guid=[0-9a-fA-F]+"));
    QString text = QString::fromLatin1(environment);
    text.replace(guid, QStringLiteral("guid=(random)"));
    return text.toLatin1();
}

// Everything /proc says of a running process's command line and environment.
struct ProcessReading {
    QString what;
    QByteArray cmdline;
    QByteArray environ;
};

ProcessReading ReadProcess(qint64 pid, const QString& what) {
    const QString proc = QStringLiteral("/proc/%1/").arg(pid);
    return {what, ReadBytes(proc + "cmdline"), WithoutBusGuids(ReadBytes(proc + "environ"))};
}
} // namespace

class KeyCanaryTest : public QObject {
    Q_OBJECT
    QTemporaryDir root_{QDir::tempPath() + QStringLiteral("/key-canary-XXXXXX")};
    QString keyFile_;
    // What was searched, with where it came from.
    QList<QPair<QString, QByteArray>> channels_;
    QList<ProcessReading> processes_;
    QString eventsFile_;
    bool windowDone_ = false;
    int cliRuns_ = 0;

    QString folder(const QString& name) {
        QDir().mkpath(root_.filePath(name));
        return root_.filePath(name);
    }

    QByteArray events() const { return ReadBytes(eventsFile_); }

    // Sets `text` in a line edit shown on the window until the listener
    // has heard it: the accessibility bridge is up, and every event announced
    // before it has been recorded.
    bool heardOnTheBus(QLineEdit* probe, const QString& text) {
        int attempt = 0;
        return QTest::qWaitFor(
            [&] {
                probe->setText(text + QString::number(++attempt));
                QTest::qWait(100);
                return events().contains(("\t" + text).toUtf8());
            },
            kPatienceMs);
    }

    // The controller's side of a key write on `line`: exact, echoed, stalled.
    enum class Line { Confirms, Echoes, Stalls };

    // Plays the controller for one key write already under way; true when
    // the write came as expected.
    static bool answerKeyWrite(PtyPeer& line, Line kind, const std::function<void()>& whileWaiting) {
        if (kind == Line::Stalls) {
            whileWaiting();
            return true;
        }
        const QByteArray wrote = line.readExactly(17, kPatienceMs);
        if (wrote.size() != 17 || wrote.mid(5) != CanaryWrite().mid(5)) return false;
        if (kind == Line::Echoes) {
            // The echo first, then the controller's answer on its own.
            if (!line.write(wrote)) return false;
            QTest::qWait(300);
        }
        whileWaiting();
        return line.write("OKOK1OKOK2");
    }

private slots:
    void initTestCase() {
        QVERIFY(root_.isValid());
        eventsFile_ = qEnvironmentVariable("TURNSTILE_ATSPI_EVENTS");
        QVERIFY2(!eventsFile_.isEmpty(), "run under with_atspi.sh: no accessibility listener");
        // The window is this process: its own state and temporary folders.
        qputenv("XDG_STATE_HOME", QFile::encodeName(folder(QStringLiteral("window/state"))));
        qputenv("TMPDIR", QFile::encodeName(folder(QStringLiteral("window/tmp"))));
        qputenv("TURNSTILE_CONSOLE_SETTINGS", QFile::encodeName(kDemoSettings));
        qunsetenv("TURNSTILE_TRACE");
        qunsetenv("TURNSTILE_NO_TRACE");
        qunsetenv("TURNSTILE_NO_SESSION_LOG");

        const KeySettingsResult settings = LoadKeySettings(kDemoSettings.toStdString());
        QVERIFY2(settings.ok, KeyRefusalText(settings.refused).c_str());
        const KeyFileBytes file = MakeKeyFile(0x5A17C0DE, 0x0BADF00D, kCanary, settings.settings);
        keyFile_ = folder(QStringLiteral("input")) + QStringLiteral("/canary.key");
        QFile out(keyFile_);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(reinterpret_cast<const char*>(file.data()), qsizetype(file.size()));
    }

    void windowLoadsAndWritesTheCanary() {
        const QString state = SessionLog::DefaultFolder();
        QVERIFY2(state.startsWith(root_.path()), qPrintable(state));
        const QDateTime start = QDateTime::currentDateTime();
        QString error, warning;
        QVERIFY2(StartTraceForRun(TraceChoice{}, state, start, true, &error, &warning), qPrintable(error + warning));
        {
            WindowFixture fx;
            QVERIFY(StartRunSessionFile(*fx.form, state, start));
            fx.keySettings = [] { return LoadKeySettings(kDemoSettings.toStdString()); };
            fx.keyFile = keyFile_;
            // A probe the listener must hear: proof that the bus carries the
            // window's text changes, hex text included.
            auto* probe = new QLineEdit(fx.form.get());
            probe->setObjectName(QStringLiteral("probe"));
            probe->setGeometry(0, 0, 60, 20);
            fx.form->show();
            QVERIFY(QTest::qWaitForWindowExposed(fx.form.get()));
            QVERIFY2(heardOnTheBus(probe, QStringLiteral("C0FFEE")),
                     "the accessibility listener heard no text change of the window");

            fx.form->Button14->click();
            QVERIFY(fx.messages.isEmpty() && fx.errors.isEmpty());
            QCOMPARE(fx.heldKey().size(), 12);

            const QList<Line> lines{Line::Confirms, Line::Echoes, Line::Stalls};
            for (Line kind : lines) {
                PtyPeer line;
                if (kind == Line::Stalls) QVERIFY(::tcflow(line.slaveFd(), TCOOFF) == 0); // output held off
                fx.form->ComboBox1->setEditText(line.slavePath());
                fx.form->Button2->click();
                QVERIFY(fx.messages.isEmpty());
                const qsizetype logged = fx.form->LogLines().size();
                fx.form->Button9->click(); // a stalled write returns after its time-out
                QVERIFY(answerKeyWrite(line, kind, [] {}));
                // The echo is no answer: the confirmation that follows it is
                // taken as on a line that does not echo.
                if (kind != Line::Stalls)
                    QVERIFY2(QTest::qWaitFor([&] { return fx.form->LogLines().mid(logged).contains(QStringLiteral("Ключ записан")); }, kPatienceMs),
                             qPrintable(QStringLiteral("line %1: ").arg(int(kind)) + fx.form->LogLines().join('|')));
                fx.form->ClosPortBut->click();
            }

            // Everything announced so far has reached the listener.
            QVERIFY(heardOnTheBus(probe, QStringLiteral("C0FFEE-END")));
            processes_ << ReadProcess(QCoreApplication::applicationPid(), QStringLiteral("the window's process"));
            channels_ << qMakePair(QStringLiteral("the window's log pane"), fx.form->LogLines().join('\n').toUtf8());
        }
        StopByteTrace();
        windowDone_ = true;
    }

    void cliWritesTheCanary_data() {
        QTest::addColumn<int>("line");
        QTest::addColumn<bool>("json");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("confirms, json") << int(Line::Confirms) << true << 0;
        QTest::newRow("confirms, plain") << int(Line::Confirms) << false << 0;
        QTest::newRow("echoes, json") << int(Line::Echoes) << true << 0;
        QTest::newRow("stalls, json") << int(Line::Stalls) << true << 7;
        QTest::newRow("stalls, plain") << int(Line::Stalls) << false << 7;
    }
    void cliWritesTheCanary() {
        QFETCH(int, line);
        QFETCH(bool, json);
        QFETCH(int, exitCode);
        const Line kind = Line(line);
        const QString run = QStringLiteral("cli-%1").arg(++cliRuns_);
        const QString state = folder(run + "/state");
        PtyPeer peer;
        if (kind == Line::Stalls) QVERIFY(::tcflow(peer.slaveFd(), TCOOFF) == 0); // output held off

        // Its own folders, the settings, and nothing else of this process.
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        env.insert(QStringLiteral("HOME"), folder(run + "/home"));
        env.insert(QStringLiteral("TMPDIR"), folder(run + "/tmp"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), state);
        env.insert(QStringLiteral("TURNSTILE_CONSOLE_SETTINGS"), kDemoSettings);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess cli;
        cli.setProcessEnvironment(env);
        QStringList args{QStringLiteral("--trace"), state + QStringLiteral("/cli.trace"), QStringLiteral("key"),
                         QStringLiteral("--port"), peer.slavePath(), keyFile_};
        if (json) args << QStringLiteral("--json");
        cli.start(QStringLiteral(TURNSTILE_CLI_PATH), args);
        QVERIFY(cli.waitForStarted(kPatienceMs));

        const QString what = QStringLiteral("turnstile-cli (%1)").arg(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(answerKeyWrite(peer, kind, [&] {
            if (kind == Line::Stalls) QTest::qWait(300); // the write is under way
            processes_ << ReadProcess(cli.processId(), what);
        }));
        QVERIFY(processes_.last().cmdline.contains("key"));
        QVERIFY(cli.waitForFinished(kPatienceMs));
        const QByteArray out = cli.readAllStandardOutput();
        const QByteArray err = cli.readAllStandardError();
        QVERIFY2(cli.exitCode() == exitCode, qPrintable(QString::fromUtf8(out + err)));
        if (json) QVERIFY(out.trimmed().startsWith('{'));
        channels_ << qMakePair(what + QStringLiteral(" stdout"), out);
        channels_ << qMakePair(what + QStringLiteral(" stderr"), err);
        QVERIFY2(QFile::exists(state + QStringLiteral("/cli.trace")), "no trace was written");
    }

    void noChannelHoldsTheKey() {
        QVERIFY2(windowDone_ && cliRuns_ == 5, "every path must have run");
        QStringList found;
        // Every file the programs left, the trace and session files among
        // them; not the key file itself, which holds the key encrypted.
        int files = 0;
        QDirIterator it(root_.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        bool sawTrace = false, sawSession = false;
        while (it.hasNext()) {
            const QString path = it.next();
            if (path == keyFile_) continue;
            ++files;
            sawTrace = sawTrace || path.endsWith(QStringLiteral(".trace"));
            sawSession = sawSession || path.endsWith(QStringLiteral(".log"));
            found << FindCanary(ReadBytes(path), QDir(root_.path()).relativeFilePath(path));
        }
        QVERIFY2(sawTrace && sawSession, "the trace and the session file were not written");
        for (const auto& [what, bytes] : std::as_const(channels_)) found << FindCanary(bytes, what);
        for (const ProcessReading& p : std::as_const(processes_)) {
            QVERIFY2(!p.cmdline.isEmpty(), qPrintable(p.what + ": no command line read"));
            found << FindCanary(p.cmdline, p.what + QStringLiteral(", /proc/PID/cmdline"));
            found << FindCanary(p.environ, p.what + QStringLiteral(", /proc/PID/environ"));
        }
        // The accessibility events, each by its line.
        const QByteArrayList events = this->events().split('\n');
        QVERIFY(events.size() > 10);
        for (qsizetype i = 0; i < events.size(); ++i)
            for (const QString& f : FindCanary(events[i], QStringLiteral("accessibility event %1").arg(i)))
                found << f + QStringLiteral(" (") + QString::fromUtf8(events[i].left(events[i].indexOf('\t'))) + ")";
        qInfo("searched %d files, %d outputs, %d processes and %d accessibility events", files,
              int(channels_.size()), int(processes_.size()), int(events.size()));
        QVERIFY2(found.isEmpty(), qPrintable(QStringLiteral("the key was found:\n") + found.join('\n')));
    }
};

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    KeyCanaryTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_key_canary.moc"

// flash's progress on a real terminal: turnstile-cli runs with its stdout and
// stderr on a pseudo-terminal of 60 columns that it holds as its controlling
// terminal (so that a resize reaches it as SIGWINCH), and the test reads
// what it draws from the master side. Lines are measured in display columns
// after the escape sequences are taken out; port names with Cyrillic letters
// take more bytes than columns.
#include "cli_test_support.h"
#include "exit_codes.h"
#include "firmware_maker.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

using namespace cli_test;

namespace {

// The escape sequences the progress uses (CSI ... letter) and carriage returns.
QString Visible(QString line) {
    static const QRegularExpression csi(QStringLiteral("\x1b\\[[0-9;?]*[A-Za-z]"));
    return line.remove(csi).remove(QLatin1Char('\r'));
}

// Columns on a terminal, counted independently of the program's own count:
// every code point one column, East Asian wide ones two.
int Columns(const QString& text) {
    int n = 0;
    for (const char32_t c : text.toUcs4()) n += (c >= 0x1100 && (c <= 0x115F || (c >= 0x2E80 && c <= 0xFFDC))) ? 2 : 1;
    return n;
}

// The lines the progress drew: each begins by clearing its line.
QStringList ProgressLines(const QString& output) {
    QStringList lines;
    for (const QString& raw : output.split(QLatin1Char('\n')))
        if (raw.contains(QStringLiteral("\x1b[2K"))) lines << Visible(raw.section(QStringLiteral("\x1b[2K"), -1));
    return lines;
}

int Widest(const QStringList& lines) {
    int widest = 0;
    for (const QString& l : lines) widest = std::max(widest, Columns(l));
    return widest;
}

// turnstile-cli on a pseudo-terminal of its own.
class TerminalRun {
public:
    // stdoutToPipe: stdout goes to a pipe, stderr alone to the terminal.
    TerminalRun(const QStringList& args, int columns, bool stdoutToPipe = false) {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = static_cast<unsigned short>(columns);
        int slave = -1;
        if (::openpty(&master_, &slave, nullptr, nullptr, &size) != 0) return;
        int out[2] = {-1, -1};
        if (stdoutToPipe && ::pipe(out) != 0) return;
        std::vector<std::string> strings{TURNSTILE_CLI_PATH};
        for (const QString& a : args) strings.push_back(a.toStdString());
        std::vector<char*> argv;
        for (std::string& s : strings) argv.push_back(s.data());
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            // The child: a session of its own with the terminal as its
            // controlling one, its output on it. Only async-signal-safe calls.
            ::setsid();
            ::ioctl(slave, TIOCSCTTY, 0);
            const int null = ::open("/dev/null", O_RDONLY);
            ::dup2(null, 0);
            ::dup2(stdoutToPipe ? out[1] : slave, 1);
            ::dup2(slave, 2);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(slave);
        if (stdoutToPipe) {
            ::close(out[1]);
            pipe_ = out[0];
            ::fcntl(pipe_, F_SETFL, O_NONBLOCK);
        }
        ::fcntl(master_, F_SETFL, O_NONBLOCK);
    }
    ~TerminalRun() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) ::close(master_);
        if (pipe_ >= 0) ::close(pipe_);
    }
    bool started() const { return pid_ > 0 && master_ >= 0; }

    // What the terminal has shown so far.
    QString screen() {
        drain();
        return QString::fromUtf8(terminal_);
    }
    QString piped() {
        drain();
        return QString::fromUtf8(piped_);
    }

    bool waitForScreen(const QString& text, int timeoutMs = kPatienceMs) {
        return QTest::qWaitFor([&] { return screen().contains(text) || finished(); }, timeoutMs) &&
               screen().contains(text);
    }

    // The terminal is now `columns` wide: the kernel tells the foreground
    // process (the program) with SIGWINCH.
    void resize(int columns) {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = static_cast<unsigned short>(columns);
        ::ioctl(master_, TIOCSWINSZ, &size);
    }

    // Waits for the end; the exit code, or -1.
    int finish(int timeoutMs = kLoadingPatienceMs) {
        (void)QTest::qWaitFor([&] { return finished(); }, timeoutMs);
        drain();
        return exited_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }

private:
    bool finished() {
        drain();
        if (!exited_ && ::waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
        return exited_;
    }
    void drain() {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0) break;
            terminal_.append(buffer, n);
        }
        while (pipe_ >= 0) {
            const ssize_t n = ::read(pipe_, buffer, sizeof buffer);
            if (n <= 0) break;
            piped_.append(buffer, n);
        }
    }

    int master_ = -1;
    int pipe_ = -1;
    pid_t pid_ = -1;
    int status_ = 0;
    bool exited_ = false;
    QByteArray terminal_;
    QByteArray piped_;
};

class Scratch {
public:
    QString image(int blocks) { return WriteImage(QDir(dir.path()), blocks); }
    // A link to `target` under a long Cyrillic name: 38 letters, 72 bytes.
    QString cyrillicLink(const QString& target) {
        const QString link = dir.filePath(QStringLiteral("порт-испытательного-стенда-номер-один"));
        QFile::link(target, link);
        return link;
    }
    QTemporaryDir dir;
};

} // namespace

class CliTerminalTest : public QObject {
    Q_OBJECT
private slots:
    // Two units on 60 columns, one long Cyrillic name: every line the
    // progress draws fits, the states are told in words, and the unit whose
    // boot loader stays silent is marked FAILED with the reason.
    void fitsSixtyColumnsAndMarksTheFailure() {
        Scratch scratch;
        Sim good;
        QVERIFY(good.start({"--program-delay", "100"}));
        Sim silent;
        QVERIFY(silent.start({"--silent"}));
        const QString named = scratch.cyrillicLink(good.path());
        TerminalRun run({"flash", "--port", named, "--port", silent.path(), scratch.image(12)}, 60);
        QVERIFY(run.started());
        const int code = run.finish();
        const QString screen = run.screen();
        QVERIFY2(code == int(ExitCode::NoAnswer), qPrintable(screen));
        const QStringList lines = ProgressLines(screen);
        QVERIFY2(lines.size() >= 4, qPrintable(screen));
        for (const QString& l : lines) QVERIFY2(Columns(l) <= 60, qPrintable(QStringLiteral("%1: %2").arg(Columns(l)).arg(l)));
        // The long name was cut, and the bars used the room there was.
        QVERIFY2(screen.contains(QStringLiteral("…")), qPrintable(screen));
        QVERIFY2(Widest(lines) > 50, qPrintable(lines.join('\n')));
        const QString all = lines.join('\n');
        for (const QString& state : {QStringLiteral("waiting for the boot loader"), QStringLiteral("/12 "),
                                     QStringLiteral("ok 12/12"), QStringLiteral("FAILED: boot loader silent")})
            QVERIFY2(all.contains(state), qPrintable(state + " missing in:\n" + all));
        // The last frame: the good unit ok, the silent one FAILED.
        QVERIFY2(lines.at(lines.size() - 2).contains(QStringLiteral("ok 12/12")), qPrintable(all));
        QVERIFY2(lines.last().startsWith(silent.path()) && lines.last().contains(QStringLiteral("FAILED")),
                 qPrintable(all));
        // The summary follows the bars.
        QVERIFY2(screen.contains(silent.path() + QStringLiteral(": failed, 0/12 blocks")), qPrintable(screen));
    }

    // The terminal narrows to 40 columns during the loading: the bars that
    // follow fit the new width.
    void resizeMidRunIsHonoured() {
        Scratch scratch;
        Sim sim;
        QVERIFY(sim.start({"--program-delay", "150"}));
        TerminalRun run({"flash", "--port", sim.path(), scratch.image(16)}, 60);
        QVERIFY(run.started());
        QVERIFY2(run.waitForScreen(QStringLiteral(" 2/16 ")), qPrintable(run.screen()));
        const qsizetype before = run.screen().size();
        const int widestBefore = Widest(ProgressLines(run.screen()));
        run.resize(40);
        QCOMPARE(run.finish(), 0);
        const QStringList after = ProgressLines(run.screen().mid(before));
        // Frames drawn before the program took the signal may still come (a
        // loading line at 60 columns is wider than 40); from the first that
        // fits on, every loading line fits 40 columns.
        QVERIFY2(widestBefore > 40, qPrintable(QString::number(widestBefore)));
        QStringList loading;
        for (const QString& l : after)
            if (l.contains(QStringLiteral("/16 "))) loading << l;
        const qsizetype fits = std::find_if(loading.cbegin(), loading.cend(),
                                            [](const QString& l) { return Columns(l) <= 40; }) -
                                loading.cbegin();
        QVERIFY2(fits < loading.size(), qPrintable(after.join('\n')));
        for (const QString& l : loading.mid(fits))
            QVERIFY2(Columns(l) <= 40, qPrintable(QStringLiteral("%1: %2").arg(Columns(l)).arg(l)));
        QVERIFY2(after.last().contains(QStringLiteral("ok 16/16")), qPrintable(after.join('\n')));
    }

    // --progress never and -q on a terminal: no bars at all. -q leaves the
    // summary alone, before or after the command.
    void noProgress_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<bool>("summaryOnly");
        QTest::newRow("--progress never") << QStringList{} << QStringList{"--progress", "never"} << false;
        QTest::newRow("--progress never before the command") << QStringList{"--progress", "never"} << QStringList{} << false;
        QTest::newRow("-q after the command") << QStringList{} << QStringList{"-q"} << true;
        QTest::newRow("-q before the command") << QStringList{"-q"} << QStringList{} << true;
    }
    void noProgress() {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(bool, summaryOnly);
        Scratch scratch;
        Sim sim;
        QVERIFY(sim.start());
        TerminalRun run(before + QStringList{"flash", "--port", sim.path()} + after + QStringList{scratch.image(6)}, 60);
        QVERIFY(run.started());
        QCOMPARE(run.finish(), 0);
        const QString screen = run.screen();
        QVERIFY2(!screen.contains(QLatin1Char('\x1b')), qPrintable(screen));
        QVERIFY2(!screen.contains(QStringLiteral("(6/6)")), qPrintable(screen));
        const QStringList lines = Visible(screen).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY2(lines.size() == 1 && lines.first().startsWith(sim.path() + QStringLiteral(": ok, 6/6 blocks")),
                 qPrintable(screen));
        Q_UNUSED(summaryOnly);
    }

    // --json with stdout on a pipe and stderr on the terminal: the JSON stays
    // clean, the bars go to the terminal.
    void jsonProgressOnStderr() {
        Scratch scratch;
        Sim sim;
        QVERIFY(sim.start());
        TerminalRun run({"flash", "--json", "--port", sim.path(), scratch.image(6)}, 60, true);
        QVERIFY(run.started());
        QCOMPARE(run.finish(), 0);
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(run.piped().toUtf8(), &error);
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(run.piped()));
        QVERIFY2(!run.piped().contains(QLatin1Char('\x1b')), qPrintable(run.piped()));
        const QStringList lines = ProgressLines(run.screen());
        QVERIFY2(!lines.isEmpty() && lines.last().contains(QStringLiteral("ok 6/6")), qPrintable(run.screen()));
    }

    // -v: every answer of the boot loader on stderr, with the time since the
    // port's start; with bars, the answers stand above them on the terminal.
    void verboseShowsTheAnswers() {
        Scratch scratch;
        Sim sim;
        QVERIFY(sim.start({"--refuse", "2:ND"}));
        const CliResult r = RunCli({"flash", "--port", sim.path(), scratch.image(4), "-v"});
        QVERIFY2(r.exitCode == int(ExitCode::Failed), qPrintable(r.describe()));
        const QString p = QRegularExpression::escape(sim.path());
        for (const QString& answer : {QStringLiteral("<- SPM  boot loader ready"),
                                      QStringLiteral("<- OW   block 1/4 confirmed"),
                                      QStringLiteral("<- ND   data refused")})
            QVERIFY2(QRegularExpression(QStringLiteral("(^|\\n)%1 \\+\\d+\\.\\d{3} s  %2").arg(p, QRegularExpression::escape(answer)))
                         .match(r.err)
                         .hasMatch(),
                     qPrintable(answer + "\n" + r.describe()));
        // stdout keeps its plain lines and the summary.
        QVERIFY2(r.out.contains(sim.path() + QStringLiteral(": 25% (1/4)")), qPrintable(r.describe()));

        Sim second;
        QVERIFY(second.start());
        TerminalRun run({"-v", "flash", "--port", second.path(), scratch.image(4)}, 60);
        QVERIFY(run.started());
        QCOMPARE(run.finish(), 0);
        const QString screen = Visible(run.screen());
        QVERIFY2(screen.contains(QStringLiteral("<- OW   block 4/4 confirmed, the last")), qPrintable(screen));
        const QStringList lines = ProgressLines(run.screen());
        QVERIFY2(!lines.isEmpty() && lines.last().contains(QStringLiteral("ok 4/4")), qPrintable(run.screen()));
    }

    void progressValueChecked() {
        const CliResult r = RunCli({"flash", "--progress", "sometimes", "--port", "/dev/null", "x"});
        QCOMPARE(r.exitCode, int(ExitCode::Usage));
        QVERIFY2(r.err.contains(QStringLiteral("auto, always or never")), qPrintable(r.describe()));
        // -q and -v contradict each other.
        QCOMPARE(RunCli({"-q", "flash", "-v", "--port", "/dev/null", "x"}).exitCode, int(ExitCode::Usage));
    }
};

QTEST_GUILESS_MAIN(CliTerminalTest)
#include "tst_cli_terminal.moc"

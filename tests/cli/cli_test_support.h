// Helpers of the turnstile-cli tests: the real simulator as a child process on
// a pseudo-terminal of its own, and the real turnstile-cli run against it.
// Waits are bounded by a generous patience and end as soon as the awaited
// output shows; nothing is timed.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTest>

#include <csignal>
#include <memory>

namespace cli_test {

// Keeps a broken build from hanging the run; normal answers take milliseconds.
constexpr int kPatienceMs = 20'000;
// The loader's watchdog (2000 ms) ends every loading; this leaves room.
constexpr int kLoadingPatienceMs = 60'000;

// turnstile-sim as a child process: its line, its prompt and its output.
class Sim {
public:
    ~Sim() {
        if (QTest::currentTestFailed() && !transcript_.isEmpty())
            qInfo().noquote() << "turnstile-sim said:\n" + transcript_.join('\n');
        if (process_.state() != QProcess::NotRunning) {
            process_.write("quit\n");
            if (!process_.waitForFinished(kPatienceMs)) process_.kill();
            process_.waitForFinished(kPatienceMs);
        }
    }

    // Starts the simulator (no symlink); path() is the line it names first.
    bool start(const QStringList& args = {}) {
        process_.setProgram(QStringLiteral(TURNSTILE_SIM_PATH));
        process_.setArguments(QStringList{QStringLiteral("--no-link")} + args);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        if (!process_.waitForStarted(kPatienceMs)) return false;
        static const QRegularExpression named(QStringLiteral("^turnstile-sim: (/dev/\\S+)$"));
        (void)QTest::qWaitFor(
            [&] {
                collect();
                for (const QString& line : transcript_)
                    if (const auto m = named.match(line); m.hasMatch()) path_ = m.captured(1);
                return !path_.isEmpty() || process_.state() == QProcess::NotRunning;
            },
            kPatienceMs);
        return !path_.isEmpty();
    }

    QString path() const { return path_; }

    void type(const QString& command) {
        process_.write(command.toUtf8() + '\n');
        process_.waitForBytesWritten(kPatienceMs);
    }

    bool waitForOutput(const QString& text, int timeoutMs = kPatienceMs) {
        return QTest::qWaitFor([&] { return transcriptText().contains(text); }, timeoutMs);
    }

    QString transcriptText() {
        collect();
        return transcript_.join('\n');
    }

    // What the controller took, in order ("TUR", "A15", "key write, ..."),
    // from its traffic lines ("[   0.123] <- TUR").
    QStringList received() {
        collect();
        QStringList out;
        static const QRegularExpression took(QStringLiteral("^\\[[ 0-9.]+\\] <- (.+)$"));
        for (const QString& line : transcript_)
            if (const auto m = took.match(line); m.hasMatch()) out << m.captured(1);
        return out;
    }

private:
    void collect() {
        while (process_.canReadLine()) transcript_ << QString::fromUtf8(process_.readLine()).trimmed();
    }

    QProcess process_;
    QString path_;
    QStringList transcript_;
};

// One run of turnstile-cli.
struct CliResult {
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;
    QString describe() const {
        return QStringLiteral("exit %1\n--- stdout\n%2--- stderr\n%3").arg(exitCode).arg(out, err);
    }
};

class Cli {
public:
    explicit Cli(const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
        process_.setProgram(QStringLiteral(TURNSTILE_CLI_PATH));
        process_.setProcessEnvironment(env);
    }
    ~Cli() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(kPatienceMs);
        }
    }

    void start(const QStringList& args) {
        process_.setArguments(args);
        process_.start();
        process_.waitForStarted(kPatienceMs);
    }

    // Waits (running the event loop) until stdout holds `text`.
    bool waitForOut(const QString& text, int timeoutMs = kPatienceMs) {
        return QTest::qWaitFor(
            [&] {
                out_ += process_.readAllStandardOutput();
                return QString::fromUtf8(out_).contains(text) ||
                       process_.state() == QProcess::NotRunning;
            },
            timeoutMs) &&
               QString::fromUtf8(out_).contains(text);
    }

    // Ctrl-C, as a terminal sends it.
    void interrupt() { ::kill(pid_t(process_.processId()), SIGINT); }

    CliResult finish(int timeoutMs = kLoadingPatienceMs) {
        CliResult r;
        r.finished = QTest::qWaitFor([&] { return process_.state() == QProcess::NotRunning; }, timeoutMs);
        out_ += process_.readAllStandardOutput();
        r.out = QString::fromUtf8(out_);
        r.err = QString::fromUtf8(process_.readAllStandardError());
        r.exitCode = r.finished && process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
        return r;
    }

    CliResult run(const QStringList& args, int timeoutMs = kLoadingPatienceMs) {
        start(args);
        return finish(timeoutMs);
    }

private:
    QProcess process_;
    QByteArray out_;
};

inline CliResult RunCli(const QStringList& args) { return Cli().run(args); }

inline bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

inline QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace cli_test

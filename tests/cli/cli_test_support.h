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

#include "firmware_maker.h"
#include "program_run.h"
#include "sim_process.h"

#include <csignal>
#include <memory>

namespace cli_test {

// Keeps a broken build from hanging the run; normal answers take milliseconds.
constexpr int kPatienceMs = 20'000;
// The loader's watchdog (2000 ms) ends every loading; this leaves room.
constexpr int kLoadingPatienceMs = 60'000;

// turnstile-sim on a line of its own (no symlink).
class Sim : public SimProcess {
public:
    bool start(const QStringList& args = {}) {
        return SimProcess::start(QStringList{QStringLiteral("--no-link")} + args);
    }

    bool waitForOutput(const QString& text, int timeoutMs = kPatienceMs) {
        return SimProcess::waitForOutput(text, 0, timeoutMs);
    }

    // What the controller took, in order ("TUR", "A15", "key write, ..."),
    // from its traffic lines ("[   0.123] <- TUR").
    QStringList received() {
        QStringList out;
        static const QRegularExpression took(QStringLiteral("^\\[[ 0-9.]+\\] <- (.+)$"));
        for (const QString& line : transcript())
            if (const auto m = took.match(line); m.hasMatch()) out << m.captured(1);
        return out;
    }
};

// One run of turnstile-cli.
using CliResult = ProgramText;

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
    // The terminal went away (an ssh session dropped).
    void hangUp() { ::kill(pid_t(process_.processId()), SIGHUP); }
    // Any signal (SIGTERM: a service manager stopping the run).
    void signal(int number) { ::kill(pid_t(process_.processId()), number); }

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

    // Runs with arguments that are bytes, not text (names that are not
    // UTF-8): QProcess would encode them as UTF-8, so a shell rebuilds each
    // from octal escapes and hands them over unchanged.
    CliResult runBytes(const QList<QByteArray>& args, int timeoutMs = kLoadingPatienceMs) {
        QString script = QStringLiteral("exec \"$0\"");
        for (const QByteArray& arg : args) {
            QString escaped;
            for (const char c : arg) escaped += QStringLiteral("\\0%1").arg(uint(uchar(c)), 3, 8, QLatin1Char('0'));
            script += QStringLiteral(" \"$(printf '%b' '%1')\"").arg(escaped);
        }
        process_.setProgram(QStringLiteral("/bin/sh"));
        process_.setArguments({QStringLiteral("-c"), script, QStringLiteral(TURNSTILE_CLI_PATH)});
        process_.start();
        process_.waitForStarted(kPatienceMs);
        CliResult r = finish(timeoutMs);
        process_.setProgram(QStringLiteral(TURNSTILE_CLI_PATH));
        return r;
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

// A release-like image of `blocks` blocks in `folder` ("image-N.txt").
inline QString WriteImage(const QDir& folder, int blocks) {
    const QString path = folder.filePath(QStringLiteral("image-%1.txt").arg(blocks));
    const std::string text = MakeFirmwareText(blocks, 3);
    WriteFile(path, QByteArray(text.data(), qsizetype(text.size())));
    return path;
}

} // namespace cli_test

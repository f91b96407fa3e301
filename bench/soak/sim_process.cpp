#include "sim_process.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

// Calls the test once before any loop starts, so a test that already holds costs no event loop at
// all; the final call means a test that turns true right at the deadline still counts as success.
bool RunUntil(const std::function<bool()>& test, int timeoutMs) {
    if (test()) return true;
    const QDeadlineTimer deadline(timeoutMs);
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(50);
    // The deadline is only looked at on a tick, so the wait can run up to one 50 ms interval past
    // timeoutMs.
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (test() || deadline.hasExpired()) loop.quit();
    });
    tick.start();
    loop.exec();
    return test();
}

// A simulator still running when this object goes is killed, with at most 5 s spent waiting for it
// to end.
SimProcess::~SimProcess() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

// Runs the simulator child process: start launches it and waits for its first output line, and
// readLines gathers complete output lines into lines_ whenever the event loop runs. waitForLine
// and RunUntil spin a local event loop until a test holds, the process ends or a deadline passes;
// type feeds commands to its standard input, and quit asks it to stop and checks that it ended
// cleanly.
QString SimProcess::start(const QStringList& args, int timeoutMs) {
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { readLines(); });
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start(program_, args);
    if (!process_.waitForStarted(timeoutMs)) return {};
    const QString first = waitForLine(
        [](const QString& l) { return l.startsWith(QLatin1String("turnstile-sim: /")); }, timeoutMs);
    // Drops the "turnstile-sim: " prefix, leaving text that starts with "/"; the result is empty
    // when the start or the wait failed.
    return first.isEmpty() ? QString() : first.mid(QStringLiteral("turnstile-sim: ").size());
}

void SimProcess::type(const QString& command) {
    process_.write(command.toUtf8() + '\n');
    process_.waitForBytesWritten(5000);
}

// Takes only complete lines; a partial line stays in the process buffer until its end arrives.
void SimProcess::readLines() {
    while (process_.canReadLine())
        lines_ << QString::fromUtf8(process_.readLine()).trimmed();
}

QString SimProcess::waitForLine(const std::function<bool(const QString&)>& test, int timeoutMs) {
    // Starting at 0 means lines already read before this call are tested too, not only new ones.
    qsizetype seen = 0;
    QString found;
    RunUntil(
        [&] {
            readLines();
            for (; seen < lines_.size(); ++seen) {
                if (test(lines_[seen])) {
                    found = lines_[seen];
                    return true;
                }
            }
            // An ended process stops the wait at once, and the result is then an empty string.
            return process_.state() == QProcess::NotRunning;
        },
        timeoutMs);
    return found;
}

bool SimProcess::quit(int timeoutMs) {
    if (process_.state() == QProcess::NotRunning) return true;
    type(QStringLiteral("quit"));
    // Closing standard input as well lets the simulator see the end of its input after the quit
    // command.
    process_.closeWriteChannel();
    const bool ended = process_.waitForFinished(timeoutMs);
    // Collects whatever output arrived before the exit.
    readLines();
    return ended && process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
}

// turnstile-sim as a child process of a test (window or turnstile-cli): its
// line, its prompt, its output. TURNSTILE_SIM_PATH names the program. Waits are bounded by a generous patience and end as soon as
// what is awaited shows.
#pragma once

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>

namespace sim_child {
// Bounds waits for answers that normally come within milliseconds; it only
// keeps a broken build from hanging the run.
inline constexpr int kPatienceMs = 20'000;
} // namespace sim_child

// turnstile-sim as a child process: its line, its prompt, its output.
class SimProcess {
public:
    ~SimProcess() {
        if (QTest::currentTestFailed() && !transcript_.isEmpty())
            qInfo().noquote() << "turnstile-sim said:\n" + transcript_.join('\n');
        if (process_.state() != QProcess::NotRunning) {
            process_.write("quit\n");
            if (!process_.waitForFinished(sim_child::kPatienceMs)) process_.kill();
            process_.waitForFinished(sim_child::kPatienceMs);
        }
    }

    // Starts the simulator; path() is then the line it names first.
    bool start(const QStringList& args) {
        process_.setProgram(QStringLiteral(TURNSTILE_SIM_PATH));
        process_.setArguments(args);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { collect(); });
        process_.start();
        if (!process_.waitForStarted(sim_child::kPatienceMs)) return false;
        // A pseudo-terminal's path, or with --listen the URL it serves.
        static const QRegularExpression named(QStringLiteral("^turnstile-sim: (/dev/\\S+|[a-z0-9+]+://\\S+)$"));
        QString found;
        (void)QTest::qWaitFor(
            [&] {
                for (const QString& line : transcript_)
                    if (const auto m = named.match(line); m.hasMatch()) found = m.captured(1);
                return !found.isEmpty() || process_.state() == QProcess::NotRunning;
            },
            sim_child::kPatienceMs);
        path_ = found;
        return !path_.isEmpty();
    }

    QString path() const { return path_; }

    // Kills the simulator outright (SIGKILL): it tidies nothing up, and its
    // line goes as an adapter's does when it is pulled.
    bool kill() {
        process_.kill();
        return process_.waitForFinished(sim_child::kPatienceMs);
    }
    // Everything said so far, as one text.
    QString transcriptText() {
        collect();
        return transcript_.join('\n');
    }
    // Everything said so far, a line each.
    QStringList transcript() {
        collect();
        return transcript_;
    }

    // Types one prompt command.
    void type(const QString& command) {
        process_.write(command.toUtf8() + '\n');
        process_.waitForBytesWritten(sim_child::kPatienceMs);
    }

    // Waits for an output line, from line `from` on, that contains `text`.
    bool waitForOutput(const QString& text, qsizetype from = 0, int timeoutMs = sim_child::kPatienceMs) {
        return QTest::qWaitFor([&] { return indexOf(text, from) >= 0; }, timeoutMs);
    }

    qsizetype indexOf(const QString& text, qsizetype from = 0) {
        collect();
        for (qsizetype i = from; i < transcript_.size(); ++i)
            if (transcript_[i].contains(text)) return i;
        return -1;
    }

    // Types a command and returns the reply line that starts with one of the
    // given texts.
    QString ask(const QString& command, const QStringList& replyStarts) {
        const qsizetype from = transcript_.size();
        type(command);
        QString reply;
        (void)QTest::qWaitFor(
            [&] {
                collect();
                for (qsizetype i = from; i < transcript_.size() && reply.isEmpty(); ++i)
                    for (const QString& start : replyStarts)
                        if (transcript_[i].startsWith(start)) reply = transcript_[i];
                return !reply.isEmpty();
            },
            sim_child::kPatienceMs);
        return reply;
    }

    // The "status" reply, one line per entry. Everything the simulator said
    // before it is in the transcript once it has come.
    QStringList status() {
        const qsizetype from = transcript_.size();
        type(QStringLiteral("status"));
        if (!waitForOutput(QStringLiteral("stray bytes dropped:"), from)) return {};
        const qsizetype first = indexOf(QStringLiteral("role:"), from);
        const qsizetype last = indexOf(QStringLiteral("stray bytes dropped:"), from);
        return transcript_.mid(first, last - first + 1);
    }

    // The commands the controller took, in order ("A15", "TUR", ...), from its
    // traffic lines ("[   0.123] <- A15"), between output lines `from` and `to`.
    QStringList received(qsizetype from = 0, qsizetype to = -1) {
        collect();
        if (to < 0) to = transcript_.size();
        QStringList out;
        static const QRegularExpression took(QStringLiteral("^\\[[ 0-9.]+\\] <- (\\S+)$"));
        for (qsizetype i = from; i < to; ++i)
            if (const auto m = took.match(transcript_[i]); m.hasMatch()) out << m.captured(1);
        return out;
    }

private:
    void collect() {
        while (process_.canReadLine())
            transcript_ << QString::fromUtf8(process_.readLine()).trimmed();
    }

    QProcess process_;
    QString path_;
    QStringList transcript_;
};

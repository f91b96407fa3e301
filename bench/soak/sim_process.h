// The turnstile-sim program as the soak's controller: started as a process,
// its prompt driven through standard input, its replies read line by line.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

class SimProcess {
public:
    explicit SimProcess(QString program) : program_(std::move(program)) {}
    ~SimProcess();

    // Starts the simulator; returns the line it offers (its first output
    // line names it), empty on failure.
    QString start(const QStringList& args, int timeoutMs = 10000);
    // Types one prompt command.
    void type(const QString& command);
    // Output lines read so far, without their line ends.
    const QStringList& lines() const { return lines_; }
    // Runs the event loop until a line satisfies the test; returns it, or an
    // empty string when timeoutMs passes first.
    QString waitForLine(const std::function<bool(const QString&)>& test, int timeoutMs);
    // Asks it to quit and waits for it to end.
    bool quit(int timeoutMs = 10000);

private:
    void readLines();

    QString program_;
    QProcess process_;
    QStringList lines_;
};

// Runs the event loop until the test holds, checking every 50 ms; false when
// timeoutMs passes first.
bool RunUntil(const std::function<bool()>& test, int timeoutMs);

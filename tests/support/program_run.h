// One run of a program of ours to its end, for the tests that start the
// programs themselves: its exit code and what it wrote. A run that outlasts
// the patience is killed and counts as not finished.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

struct ProgramRunSetup {
    std::optional<QProcessEnvironment> environment; // the test's own when unset
    QByteArray input;     // written to standard input, which is then closed
    QString inputFile;    // standard input from this file instead
    bool keepInputOpen = false; // standard input left open and empty
    bool mergeOutput = false;   // standard error joined into out
    int patienceMs = 60'000;
    std::function<void(QProcess&)> prepare; // before the start: sinks, limits
};

// What the program wrote, as bytes.
struct ProgramRun {
    bool finished = false; // ended within the patience
    int exitCode = -1;     // -1 unless it ended by exit()
    QByteArray out;
    QByteArray err;
    QString describe() const {
        return QStringLiteral("exit %1\n--- stdout\n%2--- stderr\n%3")
            .arg(exitCode)
            .arg(QString::fromUtf8(out), QString::fromUtf8(err));
    }
};

// What the program wrote, as UTF-8 text.
struct ProgramText {
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;
    QString describe() const {
        return QStringLiteral("exit %1\n--- stdout\n%2--- stderr\n%3").arg(exitCode).arg(out, err);
    }
};

inline ProgramRun RunProgram(const QString& program, const QStringList& arguments,
                             const ProgramRunSetup& setup = {}) {
    QProcess p;
    if (setup.environment) p.setProcessEnvironment(*setup.environment);
    if (setup.mergeOutput) p.setProcessChannelMode(QProcess::MergedChannels);
    if (!setup.inputFile.isEmpty()) p.setStandardInputFile(setup.inputFile);
    if (setup.prepare) setup.prepare(p);
    p.start(program, arguments);
    ProgramRun r;
    if (!p.waitForStarted(setup.patienceMs)) return r;
    if (setup.inputFile.isEmpty() && !setup.keepInputOpen) {
        if (!setup.input.isEmpty()) p.write(setup.input);
        p.closeWriteChannel();
    }
    r.finished = p.waitForFinished(setup.patienceMs);
    if (!r.finished) {
        p.kill();
        p.waitForFinished(setup.patienceMs);
    }
    r.exitCode = r.finished && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

inline ProgramText RunProgramText(const QString& program, const QStringList& arguments,
                                  const ProgramRunSetup& setup = {}) {
    const ProgramRun r = RunProgram(program, arguments, setup);
    return {r.finished, r.exitCode, QString::fromUtf8(r.out), QString::fromUtf8(r.err)};
}

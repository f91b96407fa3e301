// turnstile-console: the service console for one turnstile controller.
#include "application.h"
#include "byte_trace.h"
#include "command_line.h"
#include "end_signals.h"
#include "first_paint.h"
#include "mainwindow.h"
#include "run_evidence.h"
#include "widgets.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>

#include <cstdio>

int main(int argc, char** argv) {
    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral("Turnstile controller service console"));
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Initial text of the port chooser."),
                                        QStringLiteral("NAME"));
    cli.addOption(portOption);
    const QCommandLineOption traceOption(
        QStringLiteral("trace"),
        QStringLiteral("Record every byte on the line, and what happens to it, in FILE "
                       "(appended to; TURNSTILE_TRACE names it too) instead of this run's own "
                       "trace file beside the session file."),
        QStringLiteral("FILE"));
    cli.addOption(traceOption);
    const QCommandLineOption noTraceOption(
        QStringLiteral("no-trace"),
        QStringLiteral("Write no trace file of this run beside the session file (%1=1 does the same); "
                       "--trace FILE still writes FILE.")
            .arg(QString::fromLatin1(kNoTraceVariable)));
    cli.addOption(noTraceOption);
    const QCommandLineOption noSessionLogOption(
        QString::fromLatin1(kNoSessionLogOption),
        QStringLiteral("Keep no session file for this run (%1=1 does the same).")
            .arg(QString::fromLatin1(kNoSessionLogVariable)));
    cli.addOption(noSessionLogOption);
    if (const auto exitCode = ParseBeforeWindow(cli, argc, argv)) return *exitCode;
    const QDateTime started = QDateTime::currentDateTime(); // names this run's session file and trace
    const bool sessionFileOn = !cli.isSet(noSessionLogOption) && !SessionLogSwitchedOffByEnvironment();
    const QString stateFolder = SessionLog::DefaultFolder();

    TApplication app(argc, argv);
    // After the application exists: the trace's first line names the program.
    // A trace named on the command line or in the environment is written
    // where told; otherwise the run's own, bounded, beside the session file.
    TraceChoice trace;
    trace.namedFile = cli.isSet(traceOption) ? cli.value(traceOption) : qEnvironmentVariable(kTraceEnvironmentVariable);
    trace.ownOff = cli.isSet(noTraceOption) || TraceSwitchedOffByEnvironment();
    if (QString error, warning; !StartTraceForRun(trace, stateFolder, started, sessionFileOn, &error, &warning)) {
        std::fprintf(stderr, "turnstile-console: cannot write the trace: %s\n", qPrintable(error));
        return 2;
    } else if (!warning.isEmpty()) {
        // The evidence is an aid: without it the console still works.
        std::fprintf(stderr, "turnstile-console: no trace file for this run: %s\n", qPrintable(warning));
    }
    DescribeRunInTrace(QCoreApplication::arguments());
    ConsoleDialogs dialogs;
    dialogs.handleException = [&app](std::exception_ptr e) { app.HandleException(e); };
    TForm1 form(dialogs);
    if (cli.isSet(portOption)) form.ComboBox1->setEditText(cli.value(portOption));
    ShowTraceStopInPane(form);
    form.show();
    AfterFirstPaint(&form, [&app, &form, started, sessionFileOn, stateFolder] {
        if (sessionFileOn) StartRunSessionFile(form, stateFolder, started);
        app.InstallTranslationAndIcon();
    });
    // SIGTERM, SIGHUP and SIGINT end the run as closing the window does, and
    // the evidence says which one came.
    EndSignalWatcher endSignals;
    QString endSignal;
    QObject::connect(&endSignals, &EndSignalWatcher::endRequested, &app, [&endSignal](const QString& name) {
        if (endSignal.isEmpty()) endSignal = name;
        QCoreApplication::quit();
    });
    const int code = app.exec();
    EndRunEvidence(form, endSignal);
    return code;
}

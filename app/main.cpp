// turnstile-console: the service console for one turnstile controller.
#include "application.h"
#include "byte_trace.h"
#include "command_line.h"
#include "first_paint.h"
#include "mainwindow.h"
#include "widgets.h"

#include <QCommandLineParser>
#include <QDateTime>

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
                       "(appended to; TURNSTILE_TRACE names it too)."),
        QStringLiteral("FILE"));
    cli.addOption(traceOption);
    const QCommandLineOption noSessionLogOption(
        QString::fromLatin1(kNoSessionLogOption),
        QStringLiteral("Keep no session file for this run (%1=1 does the same).")
            .arg(QString::fromLatin1(kNoSessionLogVariable)));
    cli.addOption(noSessionLogOption);
    if (const auto exitCode = ParseBeforeWindow(cli, argc, argv)) return *exitCode;
    const QDateTime started = QDateTime::currentDateTime(); // names this run's session file

    TApplication app(argc, argv);
    // After the application exists: the trace's first line names the program.
    if (QString error; !StartByteTrace(cli.value(traceOption), &error)) {
        std::fprintf(stderr, "turnstile-console: cannot write the trace: %s\n", qPrintable(error));
        return 2;
    }
    ConsoleDialogs dialogs;
    dialogs.handleException = [&app](std::exception_ptr e) { app.HandleException(e); };
    TForm1 form(dialogs);
    if (cli.isSet(portOption)) form.ComboBox1->setEditText(cli.value(portOption));
    form.show();
    const bool sessionFileOn = !cli.isSet(noSessionLogOption) && !SessionLogSwitchedOffByEnvironment();
    AfterFirstPaint(&form, [&app, &form, started, sessionFileOn] {
        if (sessionFileOn)
            form.MemoLog->StartSessionFile(SessionLog::DefaultFolder(), LogPane::kCapWithSessionFile,
                                           {}, started);
        app.InstallTranslationAndIcon();
    });
    return app.exec();
}

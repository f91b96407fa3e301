// turnstile-console: the service console for one turnstile controller.
#include "application.h"
#include "command_line.h"
#include "mainwindow.h"
#include "widgets.h"

#include <QCommandLineParser>

int main(int argc, char** argv) {
    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral("Turnstile controller service console"));
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Initial text of the port chooser."),
                                        QStringLiteral("NAME"));
    cli.addOption(portOption);
    if (const auto exitCode = ParseBeforeWindow(cli, argc, argv)) return *exitCode;

    TApplication app(argc, argv);
    ConsoleDialogs dialogs;
    dialogs.handleException = [&app](std::exception_ptr e) { app.HandleException(e); };
    TForm1 form(dialogs);
    if (cli.isSet(portOption)) form.ComboBox1->setEditText(cli.value(portOption));
    form.show();
    return app.exec();
}

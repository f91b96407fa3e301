// turnstile-console: the service console for one turnstile controller.
#include "application.h"
#include "mainwindow.h"
#include "widgets.h"

#include <QCommandLineParser>

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    TApplication::setApplicationName(QStringLiteral("turnstile-console"));

    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral("Turnstile controller service console"));
    cli.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Initial text of the port chooser."),
                                        QStringLiteral("NAME"));
    cli.addOption(portOption);
    cli.process(app);

    ConsoleDialogs dialogs;
    dialogs.handleException = [&app](std::exception_ptr e) { app.HandleException(e); };
    TForm1 form(dialogs);
    if (cli.isSet(portOption)) form.ComboBox1->setEditText(cli.value(portOption));
    form.show();
    return app.exec();
}

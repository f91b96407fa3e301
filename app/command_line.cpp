/*
 * Parses the command line through a short-lived QCoreApplication before any window exists. Options
 * that Qt's window classes read themselves are declared hidden, so they parse as known ones. A
 * parse error, a stray argument, help and version each end the run with an exit code, and only a
 * clean parse returns nullopt. Every option must be added before parse is called.
 */
#include "command_line.h"

#include "turnstile_version.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

// The options QGuiApplication and QApplication take from the command line
// themselves; they are no error here.
void addQtWindowOptions(QCommandLineParser& cli) {
    // These take a value, so "-platform offscreen" uses "offscreen" as its value instead of
    // leaving it as a positional argument.
    const char* const withValue[] = {"platform", "platformpluginpath", "platformtheme", "plugin",
                                     "qwindowgeometry", "qwindowicon", "qwindowtitle", "session",
                                     "display", "geometry", "style", "stylesheet", "qmljsdebugger"};
    const char* const flags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};
    for (const char* name : withValue) {
        QCommandLineOption o(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        o.setFlags(QCommandLineOption::HiddenFromHelp);
        cli.addOption(o);
    }
    for (const char* name : flags) {
        QCommandLineOption o(QString::fromLatin1(name));
        o.setFlags(QCommandLineOption::HiddenFromHelp);
        cli.addOption(o);
    }
}

} // namespace

std::optional<int> ParseBeforeWindow(QCommandLineParser& cli, int argc, char** argv) {
    QCoreApplication::setApplicationName(QStringLiteral("turnstile-console"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TURNSTILE_VERSION));
    const QCommandLineOption help = cli.addHelpOption();
    const QCommandLineOption version = cli.addVersionOption();
    addQtWindowOptions(cli);
    // Qt's options are single-dash words ("-platform offscreen").
    cli.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);

    // A core application only: it needs no display, and is gone before the
    // window's one is made.
    const QCoreApplication pre(argc, argv);
    // A parse error, such as an unknown option, is reported here with exit code 2.
    if (!cli.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "turnstile-console: %s\nRun with --help for more information.\n",
                     qPrintable(cli.errorText()));
        return 2;
    }
    // Only the first stray argument is named.
    if (!cli.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "turnstile-console: unexpected argument %s\nRun with --help for more information.\n",
                     qPrintable(cli.positionalArguments().constFirst()));
        return 2;
    }
    // The --help-all form counts as help too and prints the same text.
    if (cli.isSet(help) || cli.isSet(QStringLiteral("help-all"))) {
        std::fputs(qPrintable(cli.helpText()), stdout);
        return 0;
    }
    if (cli.isSet(version)) {
        std::printf("turnstile-console %s\n", TURNSTILE_VERSION);
        return 0;
    }
    return std::nullopt;
}

// turnstile-cli's own words, in English as its usage is: what is wrong with
// a command line, and a trace that cannot be written. The controller's
// answers and the refusals of ports, images and key files are the console's
// words and come from the layers below (report_texts, comport_texts,
// key_texts); the option descriptions stay with the options in
// command_line.cpp.
#pragma once

#include <QString>

// The program's name as it heads its own messages and its version line.
inline const QString kCliName = QStringLiteral("turnstile-cli");

// The second line of every usage error.
inline const QString kRunWithHelp = QStringLiteral("Run with --help for more information.");

QString UnknownCommandText(const QString& command);
// A usage error as the option parser words it.
QString UsageErrorText(const QString& parserMessage);
QString PortGivenTwiceText(const QString& port);
QString EmptyPortNameText();
QString TraceNotWrittenText(const QString& reason);
QString VersionLineText(const QString& version);

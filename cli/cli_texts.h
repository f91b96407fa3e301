// turnstile-cli's own words, in English as its usage is: what is wrong with
// a command line, and a trace that cannot be written. The controller's
// answers and the refusals of ports, images and key files are the console's
// words and come from the layers below (report_texts, comport_texts,
// key_texts); the option descriptions stay with the options in
// command_line.cpp.
#pragma once

#include <QString>
#include <QStringList>

// The program's name as it heads its own messages and its version line.
inline const QString kCliName = QStringLiteral("turnstile-cli");

// One of the program's own complaints, as a line: "turnstile-cli: " and why.
QString CliErrorLine(const QString& why);

// The second line of a usage error that the option parser finds.
inline const QString kRunWithHelp = QStringLiteral("Run with --help for more information.");

// The reasons, for CliErrorLine.
QString UnknownCommandText(const QString& command);
QString PortGivenTwiceText(const QString& port);
QString EmptyPortNameText();
QString TraceNotWrittenText(const QString& reason);

// A --port value that leads to no port; given is the value as typed.
QString NoSerialNumberText(const QString& given, const QString& prefix);
QString SerialNumberNotPluggedText(const QString& given, const QString& number);
QString SerialNumberOfSeveralText(const QString& given, const QString& number,
                                  const QStringList& ports);
QString BareNameUnknownText(const QString& given);

QString VersionLineText(const QString& version);

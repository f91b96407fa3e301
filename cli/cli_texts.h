// turnstile-cli's own words, in English as its usage is: what is wrong with
// a command line, and a trace that cannot be written. The controller's
// answers and the refusals of ports, images and key files are the console's
// words and come from the layers below (report_texts, comport_texts,
// key_texts); the option descriptions stay with the options in
// command_line.cpp.
#pragma once

#include "key_route.h"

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
// stream ("stdout", "stderr") could not be written; reason: the system's.
QString OutputLostText(const QString& stream, const QString& reason);

// A --port value that leads to no port; given is the value as typed.
QString NoSerialNumberText(const QString& given, const QString& prefix);
QString SerialNumberNotPluggedText(const QString& given, const QString& number);
QString SerialNumberOfSeveralText(const QString& given, const QString& number,
                                  const QStringList& ports);
QString BareNameUnknownText(const QString& given);

// A write that failed or timed out on `port`: "PORT: the line does not take
// output".
QString LineStalledText(const QString& port);

QString VersionLineText(const QString& version);

// The progress display of flash: a port's state in words ("waiting for the
// boot loader", "FAILED: boot loader silent"), and the -v lines.
enum class FlashStage;
enum class FlashResult;
enum class LoaderRefusal;
struct LoaderEvent;

QString StageText(FlashStage stage);
inline const QString kFailedMark = QStringLiteral("FAILED");
// Why a port failed, short enough for a progress line. confirmed and blocks
// tell how far it got; refusal says which answer refused the block;
// version and expected come with --expect-version.
QString FailureShortText(FlashResult result, int confirmed, int blocks, LoaderRefusal refusal,
                         const QString& version, const QString& expected);
// -v: "PORT +1.234 s  <- OW  block 3/8 confirmed".
QString VerboseEventLine(const QString& port, double seconds, const LoaderEvent& event);
// An image file's refusal: the console's text, then the line at fault and
// the system's reason, each on a line of its own when there is one.
struct ImageFileReading;
QString ImageRefusalText(const ImageFileReading& reading);

// A dry run's unit that did not answer TUR: no more is known, since a unit
// waiting in its boot loader is silent too.
QString DryRunSilentText();

// --timeout takes seconds in this range; anything else (0, nan, inf) is
// refused with TimeoutRangeText.
inline constexpr double kMinTimeoutSeconds = 0.001;
inline constexpr double kMaxTimeoutSeconds = 3600;
QString TimeoutRangeText(const QString& value);
// --progress's value was not one of auto, always, never.
QString ProgressValueText(const QString& value);

// A --port with a scheme that is no network port we open (refusalCode says
// what is wrong: "no_port", "credentials_in_name" ...).
QString BadNetworkPortText(const QString& given, const QString& refusalCode);
// turnstile-cli key refused on a network line without TLS; the settings'
// fault, when that is why, on its own line. Empty for Allowed.
QString KeyInClearText(const KeyRouteCheck& check);

/*
 * Builds the English texts that turnstile-cli prints: error lines led by the program's name,
 * refusals of port names and option values, the stages and failures of a flashing, and the verbose
 * trace of the loader's answers. Each function builds a text from its arguments and returns it;
 * none writes anything out or keeps state. Enumerations become words through switches, and the
 * empty text after a switch is reached only by a value that no case names.
 */
#include "cli_texts.h"

#include "flash_job.h"
#include "flash_result.h"
#include "image_file.h"
#include "loader_events.h"
#include "loader_texts.h"

// The program's name, a colon and a space come before the reason, e.g. "port busy" becomes the
// name followed by ": port busy".
QString CliErrorLine(const QString& why) { return kCliName + QStringLiteral(": ") + why; }

QString UnknownCommandText(const QString& command) {
    return QStringLiteral("unknown command '%1'").arg(command);
}

QString PortGivenTwiceText(const QString& port) {
    return QStringLiteral("port %1 is given twice").arg(port);
}

QString EmptyPortNameText() { return QStringLiteral("an empty port name"); }

QString OutputLostText(const QString& stream, const QString& reason) {
    return QStringLiteral("%1 cannot be written (%2): the result is lost").arg(stream, reason);
}

QString TraceNotWrittenText(const QString& reason) {
    return QStringLiteral("cannot write the trace: ") + reason;
}

// The prefix is quoted in the text as the part that should have been followed by a serial number.
QString NoSerialNumberText(const QString& given, const QString& prefix) {
    return QStringLiteral("port '%1': no USB serial number after \"%2\"").arg(given, prefix);
}

QString SerialNumberNotPluggedText(const QString& given, const QString& number) {
    return QStringLiteral("port '%1': no port with the USB serial number %2 is plugged in "
                          "(turnstile-cli ports lists them)")
        .arg(given, number);
}

// Every matching port is listed, separated by commas; e.g. ports {A, B} end the text with "names
// several ports: A, B".
QString SerialNumberOfSeveralText(const QString& given, const QString& number,
                                  const QStringList& ports) {
    return QStringLiteral("port '%1': the USB serial number %2 names several ports: %3")
        .arg(given, number, ports.join(QStringLiteral(", ")));
}

// The text holds %1 twice, and arg fills both, so the given name also appears in the "./NAME"
// example.
QString BareNameUnknownText(const QString& given) {
    return QStringLiteral("port '%1' is a bare name that names no serial port plugged in; give a path "
                          "(/dev/ttyUSB0, ./%1), COM1..COM12, a name from /dev/serial/by-id or "
                          "/dev/serial/by-path, or serial:NUMBER (turnstile-cli ports lists them)")
        .arg(given);
}

QString LineStalledText(const QString& port) {
    return QStringLiteral("%1: the line does not take output").arg(port);
}

// The program's name and the version, separated by one space.
QString VersionLineText(const QString& version) { return kCliName + QLatin1Char(' ') + version; }

QString StageText(FlashStage stage) {
    switch (stage) {
    case FlashStage::Opening: return QStringLiteral("opening");
    case FlashStage::WaitingForBootLoader: return QStringLiteral("waiting for the boot loader");
    case FlashStage::Loading: return QStringLiteral("loading");
    case FlashStage::Settling: return QStringLiteral("loaded, waiting for the line to settle");
    case FlashStage::CheckingVersion: return QStringLiteral("checking the version");
    case FlashStage::Done: return QStringLiteral("done");
    }
    return {};
}

// The " at confirmed/blocks" suffix is built once but appended only to the stopped, line lost,
// line stalled and interrupted results; e.g. 3 of 10 gives " at 3/10".
QString FailureShortText(FlashResult result, int confirmed, int blocks, LoaderRefusal refusal,
                         const QString& version, const QString& expected) {
    const QString at = QStringLiteral(" at %1/%2").arg(confirmed).arg(blocks);
    switch (result) {
    case FlashResult::Ok: return {};
    case FlashResult::BootLoaderSilent: return QStringLiteral("boot loader silent");
    case FlashResult::BootLoaderStopped: return QStringLiteral("boot loader stopped") + at;
    case FlashResult::BlockRefused: {
        // A refusal that is none of the three named kinds adds no parenthesis.
        const char* what = refusal == LoaderRefusal::Head   ? "head"
                           : refusal == LoaderRefusal::Data ? "data"
                           : refusal == LoaderRefusal::Write ? "write"
                                                             : nullptr;
        // The refused block is the one after the last confirmed one; e.g. 4 confirmed with a data
        // refusal gives "block 5 refused (data)".
        QString text = QStringLiteral("block %1 refused").arg(confirmed + 1);
        if (what) text += QStringLiteral(" (%1)").arg(QLatin1String(what));
        return text;
    }
    case FlashResult::LineLost: return QStringLiteral("line lost") + at;
    case FlashResult::LineStalled: return QStringLiteral("line takes no output") + at;
    case FlashResult::PortBusy: return QStringLiteral("port busy");
    case FlashResult::PortMissing: return QStringLiteral("no such port");
    case FlashResult::NotAPort: return QStringLiteral("not a serial port");
    case FlashResult::NoAccess: return QStringLiteral("no access to the port");
    case FlashResult::PortFailed: return QStringLiteral("port would not open");
    case FlashResult::ImageRefused: return QStringLiteral("image refused");
    case FlashResult::Interrupted: return QStringLiteral("interrupted") + at;
    // Uses only the two versions; the block counts play no part here.
    case FlashResult::VersionMismatch: return QStringLiteral("version %1, expected %2").arg(version, expected);
    case FlashResult::VersionSilent: return QStringLiteral("no answer to the version query");
    }
    return {};
}

// Each line holds the port, the seconds given with three decimals and the answer; the codes are
// padded to the same width so that the descriptions line up. E.g. "ttyUSB0", 1.5 and
// BlockConfirmed 2 of 8 give "ttyUSB0 +1.500 s  <- OW   block 2/8 confirmed". A kind that no case
// names leaves the answer empty.
QString VerboseEventLine(const QString& port, double seconds, const LoaderEvent& event) {
    QString answer;
    switch (event.kind) {
    case LoaderEventKind::BootLoaderReady: answer = QStringLiteral("<- SPM  boot loader ready"); break;
    case LoaderEventKind::Applied: answer = QStringLiteral("<- APL  image applied"); break;
    case LoaderEventKind::HeadRefused: answer = QStringLiteral("<- NC   head refused"); break;
    case LoaderEventKind::DataRefused: answer = QStringLiteral("<- ND   data refused"); break;
    case LoaderEventKind::WriteRefused: answer = QStringLiteral("<- NW   programming failed"); break;
    case LoaderEventKind::BlockConfirmed:
        answer = QStringLiteral("<- OW   block %1/%2 confirmed").arg(event.confirmed).arg(event.blocks);
        break;
    case LoaderEventKind::Finished:
        // The last confirmation is worded as the others are, with ", the last" added.
        answer = QStringLiteral("<- OW   block %1/%2 confirmed, the last").arg(event.confirmed).arg(event.blocks);
        break;
    case LoaderEventKind::LineLost: answer = QStringLiteral("-- line lost"); break;
    }
    return QStringLiteral("%1 +%2 s  %3").arg(port).arg(seconds, 0, 'f', 3).arg(answer);
}

QString DryRunSilentText() {
    return QStringLiteral("no answer to TUR: nothing answers on the line, or the unit waits in its boot "
                          "loader (silent too; a loading would still start it)");
}

// Only the wording of the refusal; the value is echoed as the user gave it.
QString TimeoutRangeText(const QString& value) {
    return QStringLiteral("seconds from 0.001 to 3600, not '%1'").arg(value);
}

QString ProgressValueText(const QString& value) {
    return QStringLiteral("auto, always or never, not '%1'").arg(value);
}

// The message comes first, then, each on its own line and only when present, the place of the
// refused line and the system's error text.
QString ImageRefusalText(const ImageFileReading& reading) {
    const std::string_view message = ImageReadMessage(reading.result);
    QString text = QString::fromUtf8(message.data(), qsizetype(message.size()));
    if (const std::string place = ImageRefusalPlace(reading.result, reading.refusedLine); !place.empty())
        text += QStringLiteral("\n") + QString::fromStdString(place);
    if (!reading.systemError.isEmpty()) text += QStringLiteral("\n") + reading.systemError;
    return text;
}

QString BadNetworkPortText(const QString& given, const QString& refusalCode) {
    const char* why = "not a network port";
    if (refusalCode == QLatin1String("unknown_scheme")) why = "unknown scheme";
    else if (refusalCode == QLatin1String("credentials_in_name")) why = "a user or password is never taken in a port name";
    else if (refusalCode == QLatin1String("no_host")) why = "no host";
    else if (refusalCode == QLatin1String("bad_host")) why = "not a host name or address";
    else if (refusalCode == QLatin1String("host_too_long")) why = "host name over 253 characters";
    else if (refusalCode == QLatin1String("no_port")) why = "no port number";
    else if (refusalCode == QLatin1String("bad_port")) why = "the port is not a number";
    else if (refusalCode == QLatin1String("port_out_of_range")) why = "port out of range 1..65535";
    else if (refusalCode == QLatin1String("trailing_text")) why = "text after the port number";
    return QStringLiteral("port '%1': %2 (%3); the forms are tcp://HOST:PORT, rfc2217://HOST:PORT, "
                          "tcp+tls://HOST:PORT and rfc2217+tls://HOST:PORT, an IPv6 address in brackets")
        .arg(given, QString::fromLatin1(why), refusalCode);
}

// Empty when the route is Allowed. Any other route gets the refusal, and BadSettings also adds, on
// the next line, the fault found in the settings file.
QString KeyInClearText(const KeyRouteCheck& check) {
    if (check.route == KeyRoute::Allowed) return {};
    QString text = QStringLiteral("key not written: port %1 is not encrypted, the key would cross the network "
                                  "unencrypted (set [network] allow_key_in_clear=yes to allow it)")
                       .arg(check.port);
    // The settings file's fault is named in its own words.
    if (check.route == KeyRoute::BadSettings) text += QLatin1Char('\n') + check.settingsFault;
    return text;
}

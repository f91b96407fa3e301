// The command line itself: help, version, and every kind of bad input ends
// with a message on stderr and its exit code, never a crash or a hang.
#include "cli_test_support.h"
#include "exit_codes.h"
#include "ports_command.h"
#include "turnstile_version.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace cli_test;

class CliUsageTest : public QObject {
    Q_OBJECT
private slots:
    // Each row gives the arguments and a text that stdout must contain; the short "-h" must print
    // the same exit-code table that "--help" does, and a command's own --help must show that
    // command's options.
    void helpAndVersion_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("shows");
        QTest::newRow("--help") << QStringList{"--help"} << "Exit codes:";
        QTest::newRow("-h") << QStringList{"-h"} << "130  interrupted";
        QTest::newRow("command --help") << QStringList{"flash", "--help"} << "--expect-version";
        QTest::newRow("--version") << QStringList{"--version"} << "turnstile-cli " TURNSTILE_VERSION;
    }
    // Runs with no display variables at all, so help and version must work on a headless machine;
    // each row must exit 0, print only to stdout and leave stderr empty.
    void helpAndVersion() {
        QFETCH(QStringList, args);
        QFETCH(QString, shows);
        // No display at all: the program needs none for these.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // QT_QPA_PLATFORM goes too, so the environment cannot choose a platform plugin that would
        // let a display-dependent program start anyway.
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        const CliResult r = Cli(env).run(args);
        QVERIFY2(r.exitCode == 0, qPrintable(r.describe()));
        QVERIFY2(r.out.contains(shows), qPrintable(r.describe()));
        QVERIFY2(r.err.isEmpty(), qPrintable(r.describe()));
    }

    // The whole table from exit_codes.h must appear verbatim in the help, so the codes the help
    // lists and the codes the program returns cannot drift apart.
    void helpListsEveryExitCode() {
        const CliResult r = RunCli({"--help"});
        QVERIFY(r.out.contains(QString::fromUtf8(kExitCodeTable)));
    }

    // Each row gives a command line and a text that stderr must contain; most rows match a
    // fragment, while rows with the "turnstile-cli: " prefix and a trailing newline pin the exact
    // lines.
    void badCommandLine_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("says");
        QTest::newRow("nothing") << QStringList{} << "subcommand is required";
        QTest::newRow("unknown command") << QStringList{"flashh"} << "unknown command 'flashh'";
        QTest::newRow("unknown command, both lines whole")
            << QStringList{"flashh"}
            << "turnstile-cli: unknown command 'flashh'\nRun with --help for more information.\n";
        // A port name of one space is refused as empty, so whitespace alone never counts as a
        // name.
        QTest::newRow("blank port name") << QStringList{"poll", "-p", " "}
                                         << "turnstile-cli: an empty port name\n";
        QTest::newRow("unknown option") << QStringList{"poll", "-p", "x", "--fast"} << "--fast";
        // An unknown option placed before the command is also a usage error, not only one placed
        // after it.
        QTest::newRow("unknown global option") << QStringList{"--fast", "ports"} << "--fast";
        QTest::newRow("no port") << QStringList{"poll"} << "--port is required";
        QTest::newRow("port without value") << QStringList{"version", "--port"} << "--port";
        // poll takes one port, so even two different ports are refused and the message names
        // --port; flash takes several, and below it only refuses the same port given twice.
        QTest::newRow("two ports for one") << QStringList{"poll", "-p", "a", "-p", "b"} << "--port";
        QTest::newRow("no image") << QStringList{"flash", "-p", "x"} << "IMAGE is required";
        QTest::newRow("no key file") << QStringList{"key", "-p", "x"} << "KEYFILE is required";
        QTest::newRow("timeout not a number") << QStringList{"version", "-p", "x", "--timeout", "soon"} << "--timeout";
        // A wait on nan or inf would never end; the range is said in plain numbers.
        const QString range = QStringLiteral("seconds from 0.001 to 3600, not '%1'");
        // Zero is below the lower bound of 0.001, -1 is negative and 3601 is one past the upper
        // bound of 3600; nan is checked under version, mode, key and flash, so every command
        // applies the range.
        QTest::newRow("timeout zero") << QStringList{"version", "-p", "x", "--timeout", "0"} << range.arg("0");
        QTest::newRow("timeout nan, version") << QStringList{"version", "-p", "x", "--timeout", "nan"} << range.arg("nan");
        QTest::newRow("timeout nan, mode") << QStringList{"mode", "-p", "x", "--timeout", "nan"} << range.arg("nan");
        QTest::newRow("timeout nan, key") << QStringList{"key", "-p", "x", "--timeout", "nan", "k"} << range.arg("nan");
        QTest::newRow("timeout inf") << QStringList{"version", "-p", "x", "--timeout", "inf"} << range.arg("inf");
        QTest::newRow("timeout negative") << QStringList{"mode", "-p", "x", "--timeout", "-1"} << range.arg("-1");
        QTest::newRow("timeout past an hour") << QStringList{"key", "-p", "x", "--timeout", "3601", "k"}
                                              << range.arg("3601");
        QTest::newRow("timeout of flash") << QStringList{"flash", "-p", "x", "--timeout", "nan", "img"} << range.arg("nan");
        QTest::newRow("same port twice") << QStringList{"flash", "-p", "/dev/null", "-p", "/dev/null", "img"}
                                         << "port /dev/null is given twice";
        // COM1 and /dev/ttyS0 must be seen as one port, so they count as given twice.
        QTest::newRow("COM1 and its device") << QStringList{"flash", "-p", "COM1", "-p", "/dev/ttyS0", "img"}
                                             << "given twice";
        // "7.30" has four characters and is refused; the expected version must be exactly three.
        QTest::newRow("version not three characters")
            << QStringList{"flash", "-p", "x", "--expect-version", "7.30", "img"} << "three characters";
        QTest::newRow("extra argument") << QStringList{"poll", "-p", "x", "more"} << "more";
        // key, like poll, takes a single port, so two distinct devices are still refused.
        QTest::newRow("port twice for key") << QStringList{"key", "-p", "/dev/null", "-p", "/dev/zero", "k"}
                                            << "--port";
        // A bare name would be looked up under /dev and fail later as "not found".
        QTest::newRow("bare relative name")
            << QStringList{"poll", "--port", "unit1"}
            << "port 'unit1' is a bare name that names no serial port plugged in; give a path";
        QTest::newRow("bare name for flash") << QStringList{"flash", "--port", "unit1", "img"} << "'unit1' is a bare name";
        // The "serial:" prefix with nothing after it is refused at once, before any lookup.
        QTest::newRow("serial: with no number") << QStringList{"poll", "--port", "serial:"} << "no USB serial number";
        // --trace needs a value here as well, after the command; the JSON rows below also pass it
        // before the command.
        QTest::newRow("--trace after the command without a value") << QStringList{"poll", "-p", "x", "--trace"}
                                                                 << "--trace";
    }
    // Every bad command line must exit with the usage code, say why on stderr and print nothing on
    // stdout, so a script never reads partial output.
    void badCommandLine() {
        QFETCH(QStringList, args);
        QFETCH(QString, says);
        const CliResult r = RunCli(args);
        QVERIFY2(r.exitCode == int(ExitCode::Usage), qPrintable(r.describe()));
        QVERIFY2(r.err.contains(says), qPrintable(r.describe()));
        QVERIFY2(r.out.isEmpty(), qPrintable(r.describe()));
    }

    // A USB serial number that no port plugged in has: exit 3, as a port
    // that is not there.
    void serialNumberNotPluggedIn() {
        // The syntax is valid, so this is not a usage error: the lookup finds no unit and the run
        // fails with the port-open code, as a missing device does.
        const CliResult r = RunCli({"version", "--port", "serial:NO-SUCH-UNIT-0"});
        QVERIFY2(r.exitCode == int(ExitCode::PortOpen), qPrintable(r.describe()));
        QVERIFY2(r.err.contains("no port with the USB serial number NO-SUCH-UNIT-0 is plugged in"),
                 qPrintable(r.describe()));
    }

    // A question refused before it went out still gives the one JSON object
    // a script asked for: its result, exit code, reason, and the answer's
    // fields null.
    void refusedQuestionsKeepTheirRecord_data() {
        // Per row: the command name, the field that holds that command's answer (which must be
        // null), the exit code, the result word, and the expected port, where an empty string
        // means the port must be null.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("answerField");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("port");
        QTest::newRow("unknown serial number") << QStringList{"version", "--port", "serial:NO-SUCH-UNIT-0", "--json"}
                                               << "version" << "version" << int(ExitCode::PortOpen) << "port_missing"
                                               << "serial:NO-SUCH-UNIT-0";
        // For poll the answer field is "present", and --json is accepted before --port.
        QTest::newRow("bare relative name") << QStringList{"poll", "--json", "--port", "unit1"} << "poll" << "present"
                                            << int(ExitCode::Usage) << "usage" << "unit1";
        // When an unknown option stops parsing, the port stays null even though --port was given.
        QTest::newRow("unknown option") << QStringList{"mode", "--json", "--port", "/dev/null", "--bogus"} << "mode"
                                        << "mode" << int(ExitCode::Usage) << "usage" << QString();
        // For key the answer field is "confirmed".
        QTest::newRow("key, bare name") << QStringList{"key", "--json", "-p", "unit1", "k.bin"} << "key"
                                        << "confirmed" << int(ExitCode::Usage) << "usage" << "unit1";
        QTest::newRow("timeout nan") << QStringList{"version", "--json", "-p", "/dev/null", "--timeout", "nan"}
                                     << "version" << "version" << int(ExitCode::Usage) << "usage" << QString();
        // The refusal comes from the --trace value given before the command, yet the port has
        // already been recorded and must appear.
        QTest::newRow("trace not writable") << QStringList{"--trace", "/dev/null", "version", "--json", "-p", "/dev/null"}
                                            << "version" << "version" << int(ExitCode::Usage) << "usage" << "/dev/null";
    }
    void refusedQuestionsKeepTheirRecord() {
        QFETCH(QStringList, args);
        QFETCH(QString, command);
        QFETCH(QString, answerField);
        QFETCH(int, exitCode);
        QFETCH(QString, result);
        QFETCH(QString, port);
        const CliResult r = RunCli(args);
        QVERIFY2(r.exitCode == exitCode, qPrintable(r.describe()));
        QJsonParseError error{};
        // fromJson reports an error on anything after the first value, so stdout must hold exactly
        // one JSON object.
        const QJsonDocument doc = QJsonDocument::fromJson(r.out.toUtf8(), &error);
        QVERIFY2(error.error == QJsonParseError::NoError && doc.isObject(), qPrintable(r.describe()));
        const QJsonObject o = doc.object();
        QCOMPARE(o.value("command").toString(), command);
        QCOMPARE(o.value("exit_code").toInt(), exitCode);
        QCOMPARE(o.value("result").toString(), result);
        QVERIFY2(!o.value("reason").toString().isEmpty(), qPrintable(r.describe()));
        // The reason must also appear on stderr, so the human message and the JSON record give the
        // same words.
        QVERIFY2(r.err.contains(o.value("reason").toString()), qPrintable(r.describe()));
        // The port must be a real JSON null when the row expects none, not an empty string.
        if (port.isEmpty())
            QVERIFY(o.value("port").isNull());
        else
            QCOMPARE(o.value("port").toString(), port);
        QVERIFY(o.value("device").isNull());
        // contains() is needed because a missing key reads as undefined, not null; the answer
        // field and "text" must be present and null.
        QVERIFY(o.contains(answerField) && o.value(answerField).isNull());
        QVERIFY(o.contains("text") && o.value("text").isNull());
        // The stamp must end in a numeric offset such as "+03:00"; a "Z" suffix fails.
        QVERIFY(o.value("time").toString().contains(QRegularExpression("[+-]\\d\\d:\\d\\d$")));
    }

    // watch --json gives its one object on a refused command line too.
    void refusedWatchKeepsItsRecord_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("port");
        QTest::newRow("unknown option") << QStringList{"watch", "--json", "-p", "/dev/null", "--bogus"} << "usage"
                                        << QString();
        QTest::newRow("bare name") << QStringList{"watch", "--json", "-p", "unit1"} << "usage" << "unit1";
        QTest::newRow("unknown serial number") << QStringList{"watch", "--json", "-p", "serial:NO-SUCH-UNIT-0"}
                                               << "port_missing" << "serial:NO-SUCH-UNIT-0";
    }
    // A refused watch must print exactly one line, and its exit_code field must equal the real
    // exit code.
    void refusedWatchKeepsItsRecord() {
        QFETCH(QStringList, args);
        QFETCH(QString, result);
        QFETCH(QString, port);
        const CliResult r = RunCli(args);
        QVERIFY2(r.exitCode != 0 && r.out.count('\n') == 1, qPrintable(r.describe()));
        const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
        QCOMPARE(o.value("event").toString(), QStringLiteral("refused"));
        QCOMPARE(o.value("result").toString(), result);
        QCOMPARE(o.value("exit_code").toInt(), r.exitCode);
        QVERIFY2(r.err.contains(o.value("reason").toString()) && !o.value("reason").toString().isEmpty(),
                 qPrintable(r.describe()));
        // toString() on a null port gives an empty string, so the empty column accepts a null port
        // here.
        QCOMPARE(o.value("port").toString(), port);
        QVERIFY(o.value("device").isNull());
        QVERIFY(o.value("time").toString().contains(QRegularExpression("[+-]\\d\\d:\\d\\d$")));
    }

    void portGivenTwiceThroughALink() {
        // A by-id style link and the device it names are one port.
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("by-id-port"));
        // A symbolic link in a temporary directory points at /dev/null; naming both must be
        // refused, so ports are compared after resolving links. The link is removed along with the
        // directory.
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), link));
        const CliResult r = RunCli({"flash", "-p", link, "-p", "/dev/null", "img"});
        QCOMPARE(r.exitCode, int(ExitCode::Usage));
        QVERIFY2(r.err.contains("given twice"), qPrintable(r.describe()));
    }

    // Works with whatever ports the machine has; with none, both outputs are empty and the loop
    // checks nothing.
    void portsListsTheSystemsPorts() {
        const CliResult plain = RunCli({"ports"});
        QVERIFY2(plain.exitCode == 0, qPrintable(plain.describe()));
        const CliResult json = RunCli({"ports", "--json"});
        QVERIFY2(json.exitCode == 0, qPrintable(json.describe()));
        // One object a line, as every other command prints them, for each
        // plain line, with the same names in the same order.
        const QStringList lines = plain.out.split('\n', Qt::SkipEmptyParts);
        const QStringList records = json.out.split('\n', Qt::SkipEmptyParts);
        // One JSON record for each plain line, in the same order.
        QCOMPARE(records.size(), lines.size());
        for (qsizetype i = 0; i < records.size(); ++i) {
            QJsonParseError error{};
            const QJsonDocument doc = QJsonDocument::fromJson(records.at(i).toUtf8(), &error);
            QVERIFY2(error.error == QJsonParseError::NoError && doc.isObject(), qPrintable(records.at(i)));
            const QJsonObject o = doc.object();
            // keys() comes back sorted, so this checks that exactly these six fields are present,
            // no more and no fewer.
            QCOMPARE(o.keys(), (QStringList{"by_id", "by_path", "description", "device", "name", "usb"}));
            // Each plain line starts with the port name followed by a tab.
            QVERIFY(lines.at(i).startsWith(o.value("name").toString() + '\t'));
        }
    }

    // The fields of a listed port are named as the flash record names them.
    void portRecordUsesTheFlashRecordsNames_data() {
        // Each row gives a vid:pid pair, a serial number and the exact compact JSON expected for
        // the "usb" field.
        QTest::addColumn<QString>("vidPid");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QByteArray>("usb");
        // "0403:6001" is split into vid "0403" and pid "6001", both kept as strings.
        QTest::newRow("USB adapter") << "0403:6001" << "A1B2C3" << QByteArray(R"({"pid":"6001","serial":"A1B2C3","vid":"0403"})");
        // An empty serial number becomes null inside the usb object.
        QTest::newRow("no serial number") << "1a86:7523" << "" << QByteArray(R"({"pid":"7523","serial":null,"vid":"1a86"})");
        // An empty vidPid means no usb object at all, only null.
        QTest::newRow("not USB") << "" << "" << QByteArray("null");
    }
    void portRecordUsesTheFlashRecordsNames() {
        QFETCH(QString, vidPid);
        QFETCH(QString, serial);
        QFETCH(QByteArray, usb);
        PortListing p;
        p.name = QStringLiteral("/dev/ttyUSB7");
        p.byId = QStringLiteral("/dev/serial/by-id/usb-FTDI_X-if00-port0");
        p.vidPid = vidPid;
        p.serialNumber = serial;
        const QJsonObject o = PortJson(p);
        QCOMPARE(o.value("name").toString(), p.name);
        QCOMPARE(o.value("device").toString(), p.name); // a device that is not there keeps its name
        QCOMPARE(o.value("by_id").toString(), p.byId);
        // Fields left unset on the listing come out as null, not as empty strings.
        QVERIFY(o.value("by_path").isNull());
        QVERIFY(o.value("description").isNull());
        const QJsonValue got = o.value("usb");
        // Compact output with sorted keys gives fixed bytes, so one byte comparison checks every
        // key and value in the usb object.
        QCOMPARE(got.isObject() ? QJsonDocument(got.toObject()).toJson(QJsonDocument::Compact) : QByteArray("null"), usb);
    }
};

// A core application only, with no GUI, matching a program that needs no display.
QTEST_GUILESS_MAIN(CliUsageTest)
#include "tst_cli_usage.moc"

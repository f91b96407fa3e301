// --help, --version and a wrong option, for every program, with no display:
// DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are unset for the program.
#include "program_run.h"
#include "turnstile_version.h"

#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

namespace {

// finished: ended by exit() within the patience.
ProgramText Run(const QString& program, const QStringList& arguments) {
    // Starting from the test's own environment keeps everything else the program needs; only the
    // three display variables are taken away.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    ProgramRunSetup setup;
    setup.environment = env;
    ProgramText o = RunProgramText(program, arguments, setup);
    // A run that reports a negative exit code counts as not finished, so the checks on exitCode
    // below only ever see codes of zero or more.
    o.finished = o.finished && o.exitCode >= 0;
    return o;
}

// name is the text each program must print as its own name, in --version output and at the start
// of an error line; path comes from a build-time macro.
const struct {
    const char* name;
    const char* path;
} kPrograms[] = {
    {"turnstile-console", CONSOLE_PATH},
    {"turnstile-sim", SIM_PATH},
    {"turnstile-make-keyfile", MAKE_KEYFILE_PATH},
    {"turnstile-make-firmware", MAKE_FIRMWARE_PATH},
    {"turnstile-trace", TRACE_PATH},
};

// An unreadable or missing file gives an empty array, so a file that was never written fails as a
// content mismatch rather than an error.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class ProgramOptionsTest : public QObject {
    Q_OBJECT
private slots:
    void options_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("option");
        // Five programs times three options gives fifteen rows, each named by program and option.
        for (const auto& p : kPrograms)
            for (const char* option : {"--help", "--version", "--no-such-option"})
                QTest::addRow("%s %s", p.name, option)
                    << QString::fromLatin1(p.name) << QString::fromLatin1(p.path)
                    << QString::fromLatin1(option);
    }
    void options() {
        QFETCH(QString, name);
        QFETCH(QString, path);
        QFETCH(QString, option);
        const ProgramText o = Run(path, {option});
        // Every failure below prints the exit code and both output streams.
        const QString facts = QStringLiteral("exit %1\nstdout: %2\nstderr: %3").arg(o.exitCode).arg(o.out, o.err);
        QVERIFY2(o.finished, qPrintable(facts));
        if (option == QLatin1String("--help")) {
            QVERIFY2(o.exitCode == 0, qPrintable(facts));
            QVERIFY2(o.out.contains(QLatin1String("--version")), qPrintable(facts));
            QVERIFY2(o.err.isEmpty(), qPrintable(facts));
        } else if (option == QLatin1String("--version")) {
            QVERIFY2(o.exitCode == 0, qPrintable(facts));
            // The whole of stdout must be the name, one space, the version and a single newline.
            QCOMPARE(o.out, name + QLatin1Char(' ') + QLatin1String(TURNSTILE_VERSION) + QLatin1Char('\n'));
            QVERIFY2(o.err.isEmpty(), qPrintable(facts));
        } else {
            // A wrong option must end with exit code 2, report on stderr and leave stdout empty.
            QVERIFY2(o.exitCode == 2, qPrintable(facts));
            QVERIFY2(o.err.contains(QLatin1String("no-such-option")), qPrintable(facts));
            QVERIFY2(o.out.isEmpty(), qPrintable(facts));
            // Every program alike (the window parses with Qt, the others with
            // CLI11): the fault and where help is, not the whole usage.
            const QStringList lines = o.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            QVERIFY2(lines.size() == 2, qPrintable(facts));
            QVERIFY2(lines[0].startsWith(name + QLatin1String(": ")), qPrintable(facts));
            QCOMPARE(lines[1], QStringLiteral("Run with --help for more information."));
        }
    }

    // A value is taken in each of the usual forms: --opt VALUE, --opt=VALUE,
    // -o VALUE and -oVALUE; each run writes the same file.
    void valueForms_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("arguments"); // OUT stands for the file written
        const QString firmware = QString::fromLatin1(MAKE_FIRMWARE_PATH);
        // The same three values in four spellings; the third form puts the positional 3 last,
        // after the options.
        for (const QStringList& form : {QStringList{"3", "--seed", "7", "--output", "OUT"},
                                        QStringList{"3", "--seed=7", "--output=OUT"},
                                        QStringList{"--seed=7", "-o", "OUT", "3"},
                                        QStringList{"3", "-oOUT", "--seed", "7"}})
            QTest::addRow("turnstile-make-firmware %s", qPrintable(form.join(' '))) << firmware << form;
        const QString keyfile = QString::fromLatin1(MAKE_KEYFILE_PATH);
        // The output file is compared with DEMO_DIR/demo.key, so these settings, synchro and key
        // must produce exactly that file.
        const QString settings = QStringLiteral(DEMO_DIR "/turnstile-console.ini");
        for (const QStringList& form :
             {QStringList{"--settings", settings, "--synchro", "0123456789ABCDEF", "--key", "A0A1A2A3A4A5", "--out", "OUT"},
              QStringList{"--settings=" + settings, "--synchro=0123456789ABCDEF", "--key=A0A1A2A3A4A5", "--out=OUT"}})
            QTest::addRow("turnstile-make-keyfile %s", form[0].startsWith("--settings=") ? "--opt=value" : "--opt value")
                << keyfile << form;
    }
    void valueForms() {
        QFETCH(QString, path);
        QFETCH(QStringList, arguments);
        // The temporary directory and the file written into it are removed when the test function
        // returns.
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("written"));
        // A substring replacement reaches the OUT inside "--output=OUT" and "-oOUT" as well as a
        // bare OUT.
        for (QString& a : arguments) a.replace(QLatin1String("OUT"), out);
        const ProgramText o = Run(path, arguments);
        QVERIFY2(o.finished && o.exitCode == 0, qPrintable(o.err));
        const QByteArray written = ReadAll(out);
        if (path == QLatin1String(MAKE_KEYFILE_PATH)) {
            QCOMPARE(written, ReadAll(QStringLiteral(DEMO_DIR "/demo.key")));
        } else {
            // Without --output the program writes to stdout, and the file must match that text
            // byte for byte.
            const ProgramText reference = Run(path, {"3", "--seed", "7"});
            QCOMPARE(written, reference.out.toLatin1());
            // With the argument 3, the file must hold exactly three newline characters.
            QCOMPARE(written.count('\n'), 3);
        }
    }

    // A wrong value names its option and points to --help, in two lines.
    void wrongValueNamesTheOption_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("says");
        // says is a fragment that must appear in the first error line; here the option has no
        // value at all.
        QTest::newRow("trace --port without value") << QString::fromLatin1(TRACE_PATH)
                                                     << QStringList{"show", "x.trace", "--port"} << "--port";
        QTest::newRow("trace --run=0") << QString::fromLatin1(TRACE_PATH)
                                        << QStringList{"show", "x.trace", "--run=0"} << "--run: not a run number: 0";
        QTest::newRow("sim --exit-after=soon") << QString::fromLatin1(SIM_PATH) << QStringList{"--exit-after=soon"}
                                               << "--exit-after needs a number of seconds";
        QTest::newRow("sim --silent=yes") << QString::fromLatin1(SIM_PATH) << QStringList{"--silent=yes"}
                                          << "silent was given a disallowed flag override";
        QTest::newRow("firmware --seed=x") << QString::fromLatin1(MAKE_FIRMWARE_PATH) << QStringList{"2", "--seed=x"}
                                           << "--seed takes a number";
        // Without --out the run fails with "--out is missing", the same two-line error as a wrong
        // value.
        QTest::newRow("keyfile --out missing") << QString::fromLatin1(MAKE_KEYFILE_PATH)
                                               << QStringList{"--settings=s.ini", "--key=-"} << "--out is missing";
    }
    void wrongValueNamesTheOption() {
        QFETCH(QString, path);
        QFETCH(QStringList, arguments);
        QFETCH(QString, says);
        const ProgramText o = Run(path, arguments);
        const QString facts = QStringLiteral("exit %1\nstdout: %2\nstderr: %3").arg(o.exitCode).arg(o.out, o.err);
        QVERIFY2(o.finished && o.exitCode == 2, qPrintable(facts));
        const QStringList lines = o.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Both lines are checked: the first must contain the expected fragment, and the second
        // must point to --help.
        QVERIFY2(lines.size() == 2 && lines[0].contains(says), qPrintable(facts));
        QCOMPARE(lines[1], QStringLiteral("Run with --help for more information."));
        QVERIFY2(o.out.isEmpty(), qPrintable(facts));
    }

    void simulatorTakesTheControllersVersionByItsOwnName() {
        const ProgramText o = Run(QString::fromLatin1(SIM_PATH), {"--help"});
        // The simulator's help must list the option under this exact name, with the TEXT
        // placeholder.
        QVERIFY(o.out.contains(QLatin1String("--controller-version TEXT")));
    }
};

// The test itself runs without a GUI application, like the programs it starts.
QTEST_GUILESS_MAIN(ProgramOptionsTest)
#include "tst_program_options.moc"

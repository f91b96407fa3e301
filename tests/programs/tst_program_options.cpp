// --help, --version and a wrong option, for every program, with no display:
// DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are unset for the program.
#include "turnstile_version.h"

#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

namespace {

struct Outcome {
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;
};

Outcome Run(const QString& program, const QStringList& arguments) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    p.closeWriteChannel();
    Outcome o;
    o.finished = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit;
    if (!o.finished) p.kill();
    o.exitCode = p.exitCode();
    o.out = QString::fromUtf8(p.readAllStandardOutput());
    o.err = QString::fromUtf8(p.readAllStandardError());
    return o;
}

const struct {
    const char* name;
    const char* path;
} kPrograms[] = {
    {"turnstile-console", CONSOLE_PATH},
    {"turnstile-sim", SIM_PATH},
    {"turnstile-make-keyfile", MAKE_KEYFILE_PATH},
    {"turnstile-make-firmware", MAKE_FIRMWARE_PATH},
};

} // namespace

class ProgramOptionsTest : public QObject {
    Q_OBJECT
private slots:
    void options_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("option");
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
        const Outcome o = Run(path, {option});
        const QString facts = QStringLiteral("exit %1\nstdout: %2\nstderr: %3").arg(o.exitCode).arg(o.out, o.err);
        QVERIFY2(o.finished, qPrintable(facts));
        if (option == QLatin1String("--help")) {
            QVERIFY2(o.exitCode == 0, qPrintable(facts));
            QVERIFY2(o.out.contains(QLatin1String("--version")), qPrintable(facts));
            QVERIFY2(o.err.isEmpty(), qPrintable(facts));
        } else if (option == QLatin1String("--version")) {
            QVERIFY2(o.exitCode == 0, qPrintable(facts));
            QCOMPARE(o.out, name + QLatin1Char(' ') + QLatin1String(TURNSTILE_VERSION) + QLatin1Char('\n'));
            QVERIFY2(o.err.isEmpty(), qPrintable(facts));
        } else {
            QVERIFY2(o.exitCode == 2, qPrintable(facts));
            QVERIFY2(o.err.contains(QLatin1String("no-such-option")), qPrintable(facts));
            QVERIFY2(o.out.isEmpty(), qPrintable(facts));
        }
    }

    void simulatorTakesTheControllersVersionByItsOwnName() {
        const Outcome o = Run(QString::fromLatin1(SIM_PATH), {"--help"});
        QVERIFY(o.out.contains(QLatin1String("--controller-version TEXT")));
    }
};

QTEST_GUILESS_MAIN(ProgramOptionsTest)
#include "tst_program_options.moc"

// The bash completion as bash runs it: commands, each command's options (the
// same ones its --help lists), the ports "turnstile-cli ports" lists and file
// names where a file is due.
#include "cli_test_support.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

using namespace cli_test;

namespace {
// What bash offers for the words typed, the last one being completed.
QStringList Complete(const QStringList& words, const QString& workDir = QString()) {
    QProcess bash;
    if (!workDir.isEmpty()) bash.setWorkingDirectory(workDir);
    bash.start(QStringLiteral("bash"),
               QStringList{"-c",
                           "source \"$1\"; shift; COMP_WORDS=(\"$@\"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); "
                           "_turnstile_cli; printf '%s\\n' \"${COMPREPLY[@]}\"",
                           "bash", QStringLiteral(COMPLETION_FILE)} +
                   words);
    if (!bash.waitForFinished(kPatienceMs)) return {"bash did not finish"};
    QStringList offered = QString::fromUtf8(bash.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    offered.sort();
    return offered;
}

// A stand-in for the program that lists two ports as "ports" does.
QString FakeCli(const QTemporaryDir& dir) {
    const QString path = dir.filePath("turnstile-cli");
    WriteFile(path, "#!/bin/sh\n"
                    "[ \"$1\" = ports ] || exit 2\n"
                    "printf '/dev/ttyUSB0\\t/dev/serial/by-id/usb-FTDI_A1B2C3-if00\\t"
                    "/dev/serial/by-path/pci-usb-0:1.1:1.0\\t0403:6001\\tA1B2C3\\tFT232R\\n'\n"
                    "printf '/dev/ttyS0\\t-\\t-\\t-\\t-\\t-\\n'\n");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}
} // namespace

class CliCompletionTest : public QObject {
    Q_OBJECT
private slots:
    void commands() {
        QCOMPARE(Complete({"turnstile-cli", ""}),
                 (QStringList{"--help", "--progress", "--quiet", "--trace", "--verbose", "--version", "flash", "key",
                              "mode", "poll", "ports", "version", "watch"}));
        QCOMPARE(Complete({"turnstile-cli", "p"}), (QStringList{"poll", "ports"}));
        // The value of --trace is not the command.
        QCOMPARE(Complete({"turnstile-cli", "--trace", "t.trace", "fl"}), QStringList{"flash"});
        QCOMPARE(Complete({"turnstile-cli", "--progress", "never", "fl"}), QStringList{"flash"});
        QCOMPARE(Complete({"turnstile-cli", "flash", "--progress", "a"}), (QStringList{"always", "auto"}));
    }

    // Every option that a command's --help lists is offered, and no more.
    void optionsAsTheHelpListsThem_data() {
        QTest::addColumn<QString>("command");
        for (const char* c : {"ports", "poll", "version", "mode", "watch", "key", "flash"}) QTest::newRow(c) << c;
    }
    void optionsAsTheHelpListsThem() {
        QFETCH(QString, command);
        const CliResult help = RunCli({command, "--help"});
        QCOMPARE(help.exitCode, 0);
        static const QRegularExpression option(QStringLiteral("(?:^|[ ,])(--[a-z][a-z-]*)"));
        QSet<QString> listed;
        for (const QString& line : help.out.split('\n'))
            for (auto it = option.globalMatch(line); it.hasNext();) listed << it.next().captured(1);
        listed << "--trace"; // taken after the command too
        if (command == "flash") listed << "--progress" << "--quiet" << "--verbose"; // flash's, before or after it
        QStringList expected(listed.begin(), listed.end());
        expected.sort();
        QCOMPARE(Complete({"turnstile-cli", command, "--"}), expected);
    }

    void portNames() {
        QTemporaryDir dir;
        const QString cli = FakeCli(dir);
        QCOMPARE(Complete({cli, "poll", "--port", ""}),
                 (QStringList{"/dev/serial/by-id/usb-FTDI_A1B2C3-if00", "/dev/serial/by-path/pci-usb-0:1.1:1.0",
                              "/dev/ttyS0", "/dev/ttyUSB0", "pci-usb-0:1.1:1.0", "serial:A1B2C3",
                              "usb-FTDI_A1B2C3-if00"}));
        QCOMPARE(Complete({cli, "flash", "-p", "/dev/ttyUSB0", "-p", "ser"}), QStringList{"serial:A1B2C3"});
        // A program that lists nothing (or is not there) offers nothing.
        QCOMPARE(Complete({dir.filePath("missing-cli"), "poll", "--port", ""}), QStringList{});
    }

    void filesWhereAFileIsDue() {
        QTemporaryDir dir;
        QVERIFY(WriteFile(dir.filePath("unit.key"), "k"));
        QVERIFY(WriteFile(dir.filePath("image.txt"), "i"));
        QCOMPARE(Complete({"turnstile-cli", "key", "--port", "COM1", "un"}, dir.path()), QStringList{"unit.key"});
        QCOMPARE(Complete({"turnstile-cli", "flash", "-p", "COM1", "im"}, dir.path()), QStringList{"image.txt"});
        QCOMPARE(Complete({"turnstile-cli", "--trace", "im"}, dir.path()), QStringList{"image.txt"});
        // A port may be a path.
        QCOMPARE(Complete({"turnstile-cli", "poll", "--port", "./un"}, dir.path()), QStringList{"./unit.key"});
        // Nothing for a command that takes no file, nor for a number.
        QCOMPARE(Complete({"turnstile-cli", "poll", "--port", "COM1", "un"}, dir.path()), QStringList{});
        QCOMPARE(Complete({"turnstile-cli", "version", "--timeout", ""}, dir.path()), QStringList{});
    }
};

QTEST_GUILESS_MAIN(CliCompletionTest)
#include "tst_cli_completion.moc"

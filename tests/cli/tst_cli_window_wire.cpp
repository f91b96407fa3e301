// The same image loaded through the window's "Прошить" and through
// turnstile-cli flash, each into a turnstile-sim behind a tap: the bytes on
// the wire, both ways, are the same.
#include "cli_test_support.h"
#include "firmware_maker.h"
#include "window_fixture.h"
#include "wire_tap.h"

#include <QTemporaryDir>

using namespace cli_test;

namespace {
// Upper-case hex with a blank between bytes, so the two lines of a failure message line up byte
// for byte.
QString Hex(const QByteArray& b) { return QString::fromLatin1(b.toHex(' ').toUpper()); }

// The first place where two byte strings differ, shown in hex around it.
QString FirstDifference(const QByteArray& a, const QByteArray& b) {
    // i stops at the first index where the bytes differ. If one string is a prefix of the other,
    // it stops at the shorter length, and equal strings give i equal to their size.
    qsizetype i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    // Shows 24 bytes starting 8 before the difference, with the start clamped at 0: a difference
    // at byte 3 shows bytes 0 to 23. Near the end, mid returns fewer bytes or none.
    return QStringLiteral("sizes %1 and %2, first difference at byte %3\n  window %4\n  cli    %5")
        .arg(a.size())
        .arg(b.size())
        .arg(i)
        .arg(Hex(a.mid(std::max<qsizetype>(0, i - 8), 24)), Hex(b.mid(std::max<qsizetype>(0, i - 8), 24)));
}
} // namespace

class CliWindowWireTest : public QObject {
    Q_OBJECT
private slots:
    void windowAndCliPutTheSameBytesOnTheWire() {
        QTemporaryDir dir;
        const QString image = dir.filePath("image.txt");
        // The image must come to five blocks: the simulator's "image of 5 blocks" message and the
        // byte count checked below both rest on it.
        const std::string text = MakeFirmwareText(5, 11);
        QVERIFY(WriteFile(image, QByteArray(text.data(), qsizetype(text.size()))));

        // Through the window.
        Sim windowSim;
        // Each simulator saves what it received to its own file, so both stored images can be
        // compared with the source at the end.
        QVERIFY(windowSim.start({"--save-image", dir.filePath("window.txt")}));
        WindowFixture fx;
        // The tap sits between the window's line and the simulator before connect, so the first
        // bytes the window sends are already caught.
        WireTap windowWire(fx.line->masterFd(), windowSim.path());
        QVERIFY(windowWire.ok());
        fx.connect();
        fx.firmwareFile = image;
        fx.form->Button15->click();
        fx.form->Button16->click();
        QVERIFY(QTest::qWaitFor([&] { return fx.form->LogLines().contains("Loading is finished!!!!"); },
                                kPatienceMs));
        // The loading ends through the watchdog: the link is back.
        QVERIFY(QTest::qWaitFor([&] { return fx.form->Turniket1->Connected(); }, kLoadingPatienceMs));
        // Waits until the simulator has written its file, so the file read at the end is complete.
        QVERIFY(windowSim.waitForOutput("image of 5 blocks written to"));

        // Through turnstile-cli.
        Sim cliSim;
        QVERIFY(cliSim.start({"--save-image", dir.filePath("cli.txt")}));
        PtyPeer cliLine;
        WireTap cliWire(cliLine.masterFd(), cliSim.path());
        QVERIFY(cliWire.ok());
        // The CLI gets a fresh simulator and pseudo-terminal of its own, so nothing left over from
        // the window's run reaches its wire.
        const CliResult r = Cli().run({"flash", "--port", cliLine.slavePath(), image});
        QVERIFY2(r.exitCode == 0, qPrintable(r.describe()));
        QVERIFY(cliSim.waitForOutput("image of 5 blocks written to"));

        // ASP, then GA, CR and D for each block, then SPE.
        QVERIFY(windowWire.fromProgram().startsWith("ASPGA"));
        // 3 for ASP, 5 blocks of 14 + 4 + 257 = 275 each, giving 1375, and 3 for SPE: 1381 bytes
        // in all.
        QCOMPARE(windowWire.fromProgram().size(), 3 + 5 * (14 + 4 + 257) + 3);
        QVERIFY2(cliWire.fromProgram() == windowWire.fromProgram(),
                 qPrintable(FirstDifference(windowWire.fromProgram(), cliWire.fromProgram())));
        // The replies are compared too, so the simulator saw the two programs behave alike both
        // ways.
        QVERIFY2(cliWire.fromSimulator() == windowWire.fromSimulator(),
                 qPrintable(FirstDifference(windowWire.fromSimulator(), cliWire.fromSimulator())));
        // Equal wires alone do not prove the image arrived intact, so the saved images are checked
        // against the source as well.
        QCOMPARE(ReadFile(dir.filePath("cli.txt")), ReadFile(image));
        QCOMPARE(ReadFile(dir.filePath("window.txt")), ReadFile(image));
    }

    // "Загрузить ключ" + "Прошить ключи" in the window, and turnstile-cli key:
    // the same 17 bytes, the same confirmation.
    void windowAndCliWriteTheSameKeyBytes() {
        const QString demo = QStringLiteral(DEMO_DIR);
        // Set before the window and the CLI run, so both find the same demo settings file.
        qputenv("TURNSTILE_CONSOLE_SETTINGS", QFile::encodeName(demo + "/turnstile-console.ini"));

        Sim windowSim;
        QVERIFY(windowSim.start());
        WindowFixture fx;
        WireTap windowWire(fx.line->masterFd(), windowSim.path());
        QVERIFY(windowWire.ok());
        fx.connect();
        fx.keyFile = demo + "/demo.key";
        fx.form->Button14->click();
        fx.form->Button9->click();
        QVERIFY(QTest::qWaitFor([&] { return fx.form->LogLines().contains("Ключ записан"); }, kPatienceMs));

        Sim cliSim;
        QVERIFY(cliSim.start());
        PtyPeer cliLine;
        WireTap cliWire(cliLine.masterFd(), cliSim.path());
        QVERIFY(cliWire.ok());
        const CliResult r = Cli().run({"key", "--port", cliLine.slavePath(), demo + "/demo.key"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.describe()));

        // Only the length and the first five bytes are fixed here. The rest comes from demo.key
        // and is checked only by equality with the CLI's bytes.
        QCOMPARE(windowWire.fromProgram().size(), 17);
        QVERIFY(windowWire.fromProgram().startsWith(QByteArray("\x41\x11\x40KM")));
        QVERIFY2(cliWire.fromProgram() == windowWire.fromProgram(),
                 qPrintable(FirstDifference(windowWire.fromProgram(), cliWire.fromProgram())));
        QCOMPARE(cliWire.fromSimulator(), windowWire.fromSimulator());
        // The simulator's whole reply to the key write, the same for both programs.
        QCOMPARE(cliWire.fromSimulator(), QByteArray("OKOK1OKOK2"));
    }
};

// A full application main is used, not the GUI-less one, because the window fixture builds
// widgets.
QTEST_MAIN(CliWindowWireTest)
#include "tst_cli_window_wire.moc"

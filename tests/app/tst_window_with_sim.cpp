// The real window against the real controller simulator: turnstile-sim runs as
// a child process on a pseudo-terminal of its own, the window opens the line
// the simulator names on its first output line, and the test types prompt
// commands into the simulator as a technician would. What is checked is what
// the operator reads in the log pane and what the simulator says it received.
//
// Time runs for real here (passages, the 2000 ms loader watchdog); waits are
// bounded by a generous patience and end as soon as the awaited line shows.
#include "sim_process.h"
#include "window_fixture.h"

#include "sim_key.h"

#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Bounds waits for answers that normally come within milliseconds; it only
// keeps a broken build from hanging the run.
constexpr int kPatienceMs = 10'000;
// The loader watchdog is 2000 ms; this leaves room around it.
constexpr int kWatchdogPatienceMs = 2000 + kPatienceMs;

const QString kDemoDir = QStringLiteral(DEMO_DIR);
const QString kFinished = QStringLiteral("Loading is finished!!!!");

void verifyConnectedLook(TForm1& f) {
    QVERIFY(!f.Button2->isVisibleTo(&f));
    QVERIFY(!f.ComboBox1->isVisibleTo(&f));
    QVERIFY(f.ClosPortBut->isVisibleTo(&f));
}

void verifyDisconnectedLook(TForm1& f) {
    QVERIFY(f.Button2->isVisibleTo(&f));
    QVERIFY(f.ComboBox1->isVisibleTo(&f));
    QVERIFY(!f.ClosPortBut->isVisibleTo(&f));
    for (QWidget* w : f.ConnectedSet()) QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
}

void connectTo(WindowFixture& fx, const QString& port) {
    fx.form->ComboBox1->setEditText(port);
    fx.form->Button2->click();
}

// Waits until the log shows `line` at or after line `from`.
bool waitForLog(WindowFixture& fx, const QString& line, qsizetype from = 0,
                int timeoutMs = kPatienceMs) {
    return QTest::qWaitFor([&] { return fx.form->LogLines().mid(from).contains(line); }, timeoutMs);
}

QString logText(WindowFixture& fx) {
    return QStringLiteral("log:\n") + fx.form->LogLines().join('\n');
}

// Every line of the log pane from `from` on.
QStringList logFrom(WindowFixture& fx, qsizetype from) {
    return fx.form->LogLines().mid(from);
}

// True when the widget, as drawn, has pixels of exactly this colour: the
// operator sees the colour, not the palette.
bool paintsIn(QWidget* w, const QColor& colour) {
    const QImage image = w->grab().toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).rgb() == colour.rgb()) return true;
    return false;
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class WindowWithSimTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // The key settings are found the way the program finds them.
        qputenv("TURNSTILE_CONSOLE_SETTINGS",
                QFile::encodeName(kDemoDir + QStringLiteral("/turnstile-console.ini")));
    }

    void commandButtonIsAnswered_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("command"); // what the controller takes
        QTest::addColumn<QString>("line");    // the answer in the log; empty: none
        // The window's link runs with isInvers: entry is the controller's direction 2.
        QTest::newRow("Одиночный вход") << "Button3" << "A20" << "Осуществлен проход на ВХОД";
        QTest::newRow("Одиночный выход") << "Button6" << "A10" << "Осуществлен проход на ВЫХОД";
        QTest::newRow("Постоянный вход") << "Button4" << "A29" << "";
        QTest::newRow("Постоянный выход") << "Button7" << "A19" << "";
        QTest::newRow("Закрыть вход") << "Button5" << "A27" << "";
        QTest::newRow("Закрыть выход") << "Button8" << "A17" << "";
        QTest::newRow("Узнать версию") << "Button12" << "AVR" << "Версия турникета: 4.2";
        QTest::newRow("Опросить турникет") << "Button13" << "TUR" << "Турникет присутствует :)";
        QTest::newRow("Проверить режим") << "Button17" << "ARM"
                                         << "MOD5 Турникет c MIFARE  и интерфейс WIEGAND";
        QTest::newRow("Открыть калитку №1") << "Button19" << "AO1" << "Калитка №1 открыта";
        QTest::newRow("Закрыть калитку №1") << "Button20" << "AZ1" << "Калитка №1 закрыта";
        QTest::newRow("Открыть калитку №2") << "Button21" << "AO2" << "Калитка №2 открыта";
        QTest::newRow("Закрыть калитку №2") << "Button22" << "AZ2" << "Калитка №2 закрыта";
    }
    void commandButtonIsAnswered() {
        QFETCH(QString, button);
        QFETCH(QString, command);
        QFETCH(QString, line);
        SimProcess sim;
        QVERIFY(sim.start({"--no-link", "--controller-version", "4.2", "--mode", "5", "--passage-delay", "0"}));
        WindowFixture fx;
        connectTo(fx, sim.path());
        QVERIFY(fx.messages.isEmpty());
        verifyConnectedLook(*fx.form);

        fx.form->findChild<QPushButton*>(button)->click();
        QVERIFY2(sim.waitForOutput(QStringLiteral("] <- ") + command), qPrintable(command));
        if (!line.isEmpty()) {
            QVERIFY2(waitForLog(fx, line), qPrintable(logText(fx)));
            QCOMPARE(fx.form->LogLines(), QStringList{line});
        } else {
            // Nothing comes back: a poll afterwards is the first answer logged.
            fx.form->Button13->click();
            QVERIFY(waitForLog(fx, QStringLiteral("Турникет присутствует :)")));
            QCOMPARE(fx.form->LogLines(), QStringList{QStringLiteral("Турникет присутствует :)")});
        }
        QCOMPARE(sim.received().value(0), command);
        QVERIFY(fx.errors.isEmpty());
    }

    void wholeSessionAgainstTheSimulator() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString received = dir.filePath(QStringLiteral("received.txt"));
        SimProcess sim;
        QVERIFY(sim.start({"--no-link", "--passage-delay", "0", "--save-image", received}));
        WindowFixture fx;
        TForm1& f = *fx.form;

        // Connect, and the three questions every technician asks first.
        connectTo(fx, sim.path());
        QVERIFY(fx.messages.isEmpty());
        verifyConnectedLook(f);
        f.Button13->click();
        QVERIFY(waitForLog(fx, QStringLiteral("Турникет присутствует :)")));
        f.Button12->click();
        QVERIFY(waitForLog(fx, QStringLiteral("Версия турникета: 1.0")));
        f.Button17->click();
        QVERIFY(waitForLog(fx, QStringLiteral("MOD1 Турникет c E-marine TX и интерфейс WIEGAND")));
        f.Button3->click();
        QVERIFY(waitForLog(fx, QStringLiteral("Осуществлен проход на ВХОД")));
        QCOMPARE(f.LogLines().size(), 4);

        // A card at each reader: logged with its number and granted in its own
        // direction. Reader 1 is the exit under isInvers, so the grant is A15
        // and the controller reports the passage on OPE1.
        qsizetype mark = f.LogLines().size();
        sim.type(QStringLiteral("card 1 123456 300 0 0102030405 sid=7"));
        QVERIFY2(waitForLog(fx, QStringLiteral("Был проход на ВыХОД по карте!"), mark), qPrintable(logText(fx)));
        QCOMPARE(logFrom(fx, mark), (QStringList{QStringLiteral("1  Карта №: 300 (0001E240)"),
                                                 QStringLiteral("Был проход на ВыХОД по карте!")}));

        mark = f.LogLines().size();
        // A damaged read is logged and granted like any other: the window
        // leaves the data check to whoever reads the marks.
        sim.type(QStringLiteral("card 2 3735928559 65535 255 0A0B0C0D0E 1112131415 2122232425 bad=d3"));
        QVERIFY2(waitForLog(fx, QStringLiteral("Был проход на ВХОД по карте!"), mark), qPrintable(logText(fx)));
        QCOMPARE(logFrom(fx, mark), (QStringList{QStringLiteral("2  Карта №: 65535 (DEADBEEF)"),
                                                 QStringLiteral("Был проход на ВХОД по карте!")}));

        // The simulator counts the grants per card; its traffic shows which.
        const QStringList status = sim.status();
        QVERIFY2(status.contains(QStringLiteral("cards: 2, answered exactly once: 2, grants without a card: 0")),
                 qPrintable(status.join('\n')));
        const qsizetype card1 = sim.indexOf(QStringLiteral("card 1 at reader 1:"));
        const qsizetype card2 = sim.indexOf(QStringLiteral("card 2 at reader 2:"));
        const qsizetype asked = sim.indexOf(QStringLiteral("role:"), card2);
        QVERIFY(card1 >= 0 && card2 > card1 && asked > card2);
        QCOMPARE(sim.received(card1, card2), QStringList{QStringLiteral("A15")});
        QCOMPARE(sim.received(card2, asked), QStringList{QStringLiteral("A25")});

        // The demo key: loaded from its file, written, confirmed by the
        // controller. The key itself is compared only by its fingerprint.
        const QString keyFile = kDemoDir + QStringLiteral("/demo.key");
        fx.keyFile = keyFile;
        f.Button14->click();
        QVERIFY(fx.messages.isEmpty());
        QCOMPARE(f.Label2->text(), QStringLiteral("Загружен ключ ") + QFileInfo(keyFile).absoluteFilePath());
        mark = f.LogLines().size();
        f.Button9->click();
        QVERIFY2(waitForLog(fx, QStringLiteral("Ключ записан"), mark), qPrintable(logText(fx)));
        QCOMPARE(logFrom(fx, mark), QStringList{QStringLiteral("Ключ записан")});
        const MifareKey demoKey{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
        QCOMPARE(sim.ask(QStringLiteral("key"), {QStringLiteral("key writes:"), QStringLiteral("no key")}),
                 QStringLiteral("key writes: 1, last key fingerprint ") +
                     QString::fromStdString(KeyFingerprint(demoKey)));

        // The demo image of 8 blocks, with its progress, then the link back.
        const QString image = kDemoDir + QStringLiteral("/firmware-8.txt");
        fx.firmwareFile = image;
        f.Button15->click();
        QCOMPARE(f.Edit2->text(), image);
        mark = f.LogLines().size();
        f.Button16->click();
        QVERIFY2(waitForLog(fx, kFinished, mark), qPrintable(logText(fx)));
        QCOMPARE(logFrom(fx, mark),
                 (QStringList{"Loading is 12%", "Loading is 25%", "Loading is 38%", "Loading is 50%",
                              "Loading is 62%", "Loading is 75%", "Loading is 88%", kFinished}));
        QVERIFY(sim.waitForOutput(QStringLiteral("image of 8 blocks written to ") + received));
        QCOMPARE(readFile(received), readFile(image));
        QVERIFY(QTest::qWaitFor([&] { return f.Turniket1->Connected(); }, kWatchdogPatienceMs));
        QVERIFY2(paintsIn(f.Label1, QColor(0, 128, 0)), "LOADER is not drawn green after APL");
        QVERIFY(fx.messages.isEmpty());
        verifyConnectedLook(f);
        QVERIFY(f.Button16->isEnabled());

        mark = f.LogLines().size();
        f.Button13->click();
        QVERIFY(waitForLog(fx, QStringLiteral("Турникет присутствует :)"), mark));
        QCOMPARE(logFrom(fx, mark), QStringList{QStringLiteral("Турникет присутствует :)")});
        QVERIFY(fx.errors.isEmpty());
    }

    void lineDroppedDuringASession() {
        SimProcess sim;
        QVERIFY(sim.start({"--no-link"}));
        WindowFixture fx;
        connectTo(fx, sim.path());
        verifyConnectedLook(*fx.form);
        fx.form->Button13->click();
        QVERIFY(waitForLog(fx, QStringLiteral("Турникет присутствует :)")));

        sim.type(QStringLiteral("drop"));
        const QString gone = QStringLiteral("Порт %1 отключен").arg(sim.path());
        QVERIFY2(waitForLog(fx, gone), qPrintable(logText(fx)));
        QCOMPARE(fx.form->LogLines(), (QStringList{QStringLiteral("Турникет присутствует :)"), gone}));
        QVERIFY(!fx.form->Turniket1->Connected());
        verifyDisconnectedLook(*fx.form);
        QVERIFY(fx.messages.isEmpty());
        QVERIFY(fx.errors.isEmpty());

        // A fresh controller on a fresh line: connecting again just works.
        SimProcess fresh;
        QVERIFY(fresh.start({"--no-link"}));
        connectTo(fx, fresh.path());
        QVERIFY(fx.messages.isEmpty());
        verifyConnectedLook(*fx.form);
        fx.form->Button13->click();
        QVERIFY(waitForLog(fx, QStringLiteral("Турникет присутствует :)"), 2));
        QCOMPARE(fx.form->LogLines().size(), 3);
    }

    void lineDroppedDuringALoading() {
        // The window opens the line by a symlink, as it would a by-id name;
        // the simulator takes the link away with the line, so the link cannot
        // be reopened afterwards.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString link = dir.filePath(QStringLiteral("turnstile-line"));
        SimProcess sim;
        // Each block takes a second to program: time to pull the cable in.
        QVERIFY(sim.start({"--link", link, "--program-delay", "1000"}));
        WindowFixture fx;
        TForm1& f = *fx.form;
        connectTo(fx, link);
        verifyConnectedLook(f);

        fx.firmwareFile = kDemoDir + QStringLiteral("/firmware-8.txt");
        f.Button15->click();
        f.Button16->click();
        QVERIFY2(waitForLog(fx, QStringLiteral("Loading is 25%")), qPrintable(logText(fx)));
        sim.type(QStringLiteral("drop"));

        const QString gone = QStringLiteral("Порт %1 отключен").arg(link);
        QVERIFY2(waitForLog(fx, gone), qPrintable(logText(fx)));
        QVERIFY2(QTest::qWaitFor([&] { return !fx.messages.isEmpty(); }, kWatchdogPatienceMs),
                 qPrintable(logText(fx)));
        // Blocks confirmed are the progress lines shown; normally 2, more only
        // if the drop came later than a block's programming time.
        const QStringList lines = f.LogLines();
        const qsizetype confirmed = lines.filter(QRegularExpression(QStringLiteral("^Loading is \\d+%$"))).size();
        QVERIFY2(confirmed >= 2 && confirmed < 8, qPrintable(logText(fx)));
        QCOMPARE(lines.mid(confirmed),
                 (QStringList{gone, QStringLiteral("Загрузка прервана: подтверждено блоков %1 из 8").arg(confirmed)}));
        QCOMPARE(fx.messages.size(), 1);
        QCOMPARE(fx.messages[0].text, QStringLiteral("!!!"));
        QVERIFY(fx.errors.isEmpty());
        QVERIFY(!f.Turniket1->Connected());
        QVERIFY(!f.Loader->PortOpen());
        verifyConnectedLook(f); // left as if connected, with "Закрыть порт" to press

        f.ClosPortBut->click();
        verifyDisconnectedLook(f);
        QCOMPARE(fx.messages.size(), 1);
    }
};

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    WindowWithSimTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window_with_sim.moc"

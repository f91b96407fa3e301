// The window while a network port opens: the press returns at once and the
// window stays live (the event loop runs, the pane says it is connecting,
// the chooser and "Выбрать" are held), the outcome is the box any port gives,
// and closing the window or the port during the opening stops it: no box
// afterwards, nothing left connected. The same for "Прошить": the loader's
// own opening and the link's return after the loading. Peers on 127.0.0.1
// only.
#include "black_hole.h"
#include "comport_texts.h"
#include "console_texts.h"
#include "sim_process.h"
#include "window_fixture.h"

#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

namespace {
constexpr int kPatienceMs = 10'000;

QTimer* openingDeadline(WindowFixture& fx) {
    return fx.form->Turniket1->findChild<QTimer*>(QStringLiteral("openingDeadline"));
}

QTimer* loaderOpeningDeadline(WindowFixture& fx) {
    return fx.form->Loader->Port()->findChild<QTimer*>(QStringLiteral("openingDeadline"));
}

const QString kDemoImage = QStringLiteral(DEMO_DIR "/firmware-8.txt");

// Counts the window's paint events.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

enum class Closing { Port, RunEnd, Window };
} // namespace

Q_DECLARE_METATYPE(Closing)

class WindowOpeningTest : public QObject {
    Q_OBJECT
private slots:
    void blackHoleLeavesTheWindowLive() {
        BlackHole hole;
        if (!hole.filled()) QSKIP("could not fill the listening queue");
        const QString url = QStringLiteral("tcp://127.0.0.1:%1").arg(hole.port());
        WindowFixture fx;
        fx.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(fx.form.get()));
        PaintCounter counter;
        fx.form->Memo1->viewport()->installEventFilter(&counter);
        fx.form->ComboBox1->setEditText(url);
        fx.form->Button2->click();

        // The press has returned; the connection is still being tried.
        QVERIFY(fx.form->Session1->Opening());
        QVERIFY(!fx.form->ComboBox1->isEnabled());
        QVERIFY(!fx.form->Button2->isEnabled());
        QVERIFY(fx.form->Button2->isVisible());
        QCOMPARE(fx.form->LogLines().value(fx.form->LogLines().size() - 1), QStringLiteral("Соединение с %1…").arg(url));
        QCOMPARE(fx.form->windowTitle(), TForm1::kCaptionPrefix + url);
        QVERIFY(fx.messages.isEmpty());

        // Meanwhile the event loop runs: a timer fires, the pane repaints
        // with its new line.
        bool ticked = false;
        QTimer::singleShot(10, this, [&ticked] { ticked = true; });
        QVERIFY(QTest::qWaitFor([&] { return ticked && counter.paints > 0; }, kPatienceMs));
        QVERIFY(fx.form->Session1->Opening());
        QVERIFY(fx.messages.isEmpty());
        // Nothing answers: the connect time-out, driven here, ends it with
        // the box of a port that does not open.
        QTimer* deadline = openingDeadline(fx);
        QVERIFY(deadline && deadline->isActive());
        QCOMPARE(deadline->interval(), 5000);
        deadline->start(0);
        QVERIFY(QTest::qWaitFor([&] { return !fx.messages.isEmpty(); }, kPatienceMs));
        QCOMPARE(fx.messages.size(), 1);
        QCOMPARE(fx.messages.first().text, CannotOpenPortText());
        const QString detail = fx.messages.first().detail;
        QVERIFY2(detail.contains(QStringLiteral("Порт %1: сервер не ответил вовремя.").arg(url)), qPrintable(detail));
        QVERIFY2(detail.contains(QLatin1String("no connection within 5 s")), qPrintable(detail));

        // The disconnected look, the chooser free again, nothing connecting.
        QVERIFY(!fx.form->Session1->Opening());
        QVERIFY(!fx.form->Turniket1->Connected());
        QVERIFY(fx.form->ComboBox1->isEnabled() && fx.form->Button2->isEnabled());
        QVERIFY(fx.form->Button2->isVisible() && fx.form->ComboBox1->isVisible());
        QVERIFY(!fx.form->ClosPortBut->isVisible());
        for (QWidget* w : fx.form->ConnectedSet()) QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
        QCOMPARE(LoopbackConnectionsTo(hole.port()), 1); // the queue's own filler
        QVERIFY(fx.errors.isEmpty());
    }

    // The port closed (as the close-port handler does), the run ended, or
    // the window gone while the opening waits for the server's answers: the
    // connection goes at once, and no box follows.
    void closingDuringTheOpeningStopsIt_data() {
        QTest::addColumn<Closing>("closing");
        QTest::newRow("port closed") << Closing::Port;
        QTest::newRow("run ended") << Closing::RunEnd;
        QTest::newRow("window gone") << Closing::Window;
    }
    void closingDuringTheOpeningStopsIt() {
        QFETCH(Closing, closing);
        // The system takes the connection; nobody answers the Telnet opening.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QString url = QStringLiteral("rfc2217://127.0.0.1:%1").arg(server.serverPort());
        WindowFixture fx;
        fx.form->ComboBox1->setEditText(url);
        fx.form->Button2->click();
        QVERIFY(QTest::qWaitFor([&] { return server.hasPendingConnections(); }, kPatienceMs));
        std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
        QVERIFY(fx.form->Session1->Opening());
        QTimer* deadline = openingDeadline(fx);
        QVERIFY(deadline && deadline->isActive());

        switch (closing) {
        case Closing::Port: fx.form->ClosPortButClick(fx.form.get()); break;
        case Closing::RunEnd: fx.form->CloseLinesForEnd(); break;
        case Closing::Window: fx.form.reset(); break;
        }
        // The server sees the connection end.
        QVERIFY(QTest::qWaitFor([&] { return peer->state() == QAbstractSocket::UnconnectedState; }, kPatienceMs));
        QCOMPARE(LoopbackConnectionsTo(server.serverPort()), 0);
        if (fx.form) {
            QVERIFY(!fx.form->Session1->Opening());
            QVERIFY(!deadline->isActive());
        }
        QTest::qWait(100); // a late outcome would come from here
        QVERIFY2(fx.messages.isEmpty(), qPrintable(fx.messages.value(0).detail));
        QVERIFY(fx.errors.isEmpty());
        QVERIFY(!server.hasPendingConnections());
        if (closing != Closing::Port) return;

        // The chooser is free, and a second press opens again.
        QVERIFY(!fx.form->Turniket1->Connected());
        QVERIFY(fx.form->ComboBox1->isEnabled() && fx.form->Button2->isEnabled());
        QVERIFY(!fx.form->ClosPortBut->isVisibleTo(fx.form.get()));
        fx.form->Button2->click();
        QVERIFY(QTest::qWaitFor([&] { return server.hasPendingConnections(); }, kPatienceMs));
        QVERIFY(fx.form->Session1->Opening());
    }

    // "Прошить" with the chooser naming a black hole: the press returns while
    // the loader's port connects, the window stays live, and the connect
    // time-out ends it in the error display with the reason. The watchdog
    // waits for the opening; once it runs out, the link's return to the same
    // black hole connects without blocking too and ends in its own box.
    void flashOnABlackHoleLeavesTheWindowLive() {
        BlackHole hole;
        if (!hole.filled()) QSKIP("could not fill the listening queue");
        const QString url = QStringLiteral("tcp://127.0.0.1:%1").arg(hole.port());
        WindowFixture fx(true);
        TForm1& f = *fx.form;
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        fx.connect(); // the link on its local line
        QVERIFY(f.Turniket1->Connected());
        f.ComboBox1->setEditText(url); // the port the loading is meant for
        fx.firmwareFile = kDemoImage;
        f.Button15->click();
        PaintCounter counter;
        f.Memo1->viewport()->installEventFilter(&counter);
        f.Button16->click();

        QVERIFY(f.Loader->PortOpening());
        QVERIFY(f.Loader->Running());
        QVERIFY(!f.Turniket1->Connected()); // the line was handed over
        QCOMPARE(f.LogLines().value(f.LogLines().size() - 1), QStringLiteral("Соединение с %1…").arg(url));
        QVERIFY(!f.Button16->isEnabled());
        QVERIFY(fx.errors.isEmpty() && fx.messages.isEmpty());

        bool ticked = false;
        QTimer::singleShot(10, this, [&ticked] { ticked = true; });
        QVERIFY(QTest::qWaitFor([&] { return ticked && counter.paints > 0; }, kPatienceMs));
        // The watchdog's 2 s pass during the opening: the attempt goes on.
        QVERIFY(fx.loaderTimers.Watchdog().Fire());
        QVERIFY(f.Loader->Running() && f.Loader->PortOpening());
        QVERIFY(fx.loaderTimers.Watchdog().Active());

        QTimer* deadline = loaderOpeningDeadline(fx);
        QVERIFY(deadline && deadline->isActive());
        QCOMPARE(deadline->interval(), 5000);
        deadline->start(0);
        QVERIFY(QTest::qWaitFor([&] { return !fx.errors.isEmpty(); }, kPatienceMs));
        QCOMPARE(fx.errors.size(), 1);
        QVERIFY2(fx.errors.first().contains(QLatin1String("no connection within 5 s")), qPrintable(fx.errors.first()));
        QVERIFY(!f.Loader->PortOpening() && !f.Loader->PortOpen());
        QVERIFY(fx.messages.isEmpty());

        // The watchdog ends the attempt; the link connects to the chooser's
        // port, here the same black hole, with the window live.
        QVERIFY(fx.loaderTimers.Watchdog().Fire());
        QVERIFY(!f.Loader->Running());
        QVERIFY(f.Session1->Opening());
        QCOMPARE(f.LogLines().value(f.LogLines().size() - 1), QStringLiteral("Соединение с %1…").arg(url));
        QVERIFY(f.Button16->isEnabled());
        QVERIFY(f.ClosPortBut->isVisible());
        QTimer* linkDeadline = openingDeadline(fx);
        QVERIFY(linkDeadline && linkDeadline->isActive());
        linkDeadline->start(0);
        QVERIFY(QTest::qWaitFor([&] { return !fx.messages.isEmpty(); }, kPatienceMs));
        QCOMPARE(fx.messages.size(), 1);
        QCOMPARE(fx.messages.first().text, kLineNotTakenBack);
        QVERIFY2(fx.messages.first().detail.contains(QStringLiteral("Порт %1: сервер не ответил вовремя.").arg(url)),
                 qPrintable(fx.messages.first().detail));
        QVERIFY(!f.Session1->Opening() && !f.Turniket1->Connected());
        QCOMPARE(fx.errors.size(), 1);
        QCOMPARE(LoopbackConnectionsTo(hole.port()), 1); // the queue's own filler
    }

    // Closing the port or the window while the loader's port connects stops
    // the opening: the server sees the connection go, and no box follows.
    void closingDuringTheLoadersOpeningStopsIt_data() {
        QTest::addColumn<Closing>("closing");
        QTest::newRow("port closed") << Closing::Port;
        QTest::newRow("run ended") << Closing::RunEnd;
        QTest::newRow("window gone") << Closing::Window;
    }
    void closingDuringTheLoadersOpeningStopsIt() {
        QFETCH(Closing, closing);
        QTcpServer server; // takes the connection, never answers the Telnet opening
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QString url = QStringLiteral("rfc2217://127.0.0.1:%1").arg(server.serverPort());
        WindowFixture fx(true);
        fx.connect();
        fx.form->ComboBox1->setEditText(url);
        fx.firmwareFile = kDemoImage;
        fx.form->Button15->click();
        fx.form->Button16->click();
        QVERIFY(QTest::qWaitFor([&] { return server.hasPendingConnections(); }, kPatienceMs));
        std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
        QVERIFY(fx.form->Loader->PortOpening());

        switch (closing) {
        case Closing::Port: fx.form->ClosPortButClick(fx.form.get()); break;
        case Closing::RunEnd: fx.form->CloseLinesForEnd(); break;
        case Closing::Window: fx.form.reset(); break;
        }
        QVERIFY(QTest::qWaitFor([&] { return peer->state() == QAbstractSocket::UnconnectedState; }, kPatienceMs));
        if (fx.form) QVERIFY(!fx.form->Loader->PortOpening());
        QTest::qWait(100); // a late outcome would come from here
        QVERIFY2(fx.messages.isEmpty(), qPrintable(fx.messages.value(0).detail));
        QVERIFY2(fx.errors.isEmpty(), qPrintable(fx.errors.value(0)));
        if (closing != Closing::Port) return;
        // Closing the port leaves the attempt to the watchdog; it ends it and
        // the link returns to the chooser's port.
        QVERIFY(fx.form->Loader->Running());
        QVERIFY(fx.loaderTimers.Watchdog().Fire());
        QVERIFY(!fx.form->Loader->Running());
        QVERIFY(QTest::qWaitFor([&] { return server.hasPendingConnections(); }, kPatienceMs));
        QVERIFY(fx.form->Session1->Opening());
    }

    // A whole loading over tcp:// to the simulator: the loader's port
    // connects after the press, the image goes out, and the link's return
    // connects from the event loop and answers the poll afterwards.
    void loadingOverTheNetworkTakesTheLineBackWithoutBlocking() {
        QTemporaryDir scratch;
        const QString received = scratch.filePath(QStringLiteral("received.txt"));
        SimProcess sim;
        QVERIFY(sim.start({"--listen", "127.0.0.1:0", "--save-image", received}));
        const QString url = sim.path();
        WindowFixture fx;
        TForm1& f = *fx.form;
        f.ComboBox1->setEditText(url);
        f.Button2->click();
        QVERIFY(QTest::qWaitFor([&] { return f.Turniket1->Connected(); }, kPatienceMs));

        bool linkOpeningAtTheEnd = false;
        connect(f.Loader, &LoaderSession::attemptEnded, this, [&] {
            // Right after the hand-back: the link is still connecting.
            QTimer::singleShot(0, this, [&] { linkOpeningAtTheEnd = f.Session1->Opening(); });
        });
        fx.firmwareFile = kDemoImage;
        f.Button15->click();
        qsizetype mark = f.LogLines().size();
        f.Button16->click();
        QVERIFY(f.Loader->PortOpening());
        QCOMPARE(f.LogLines().mid(mark), QStringList{QStringLiteral("Соединение с %1…").arg(url)});
        const QString finished = QStringLiteral("Loading is finished!!!!");
        QVERIFY2(QTest::qWaitFor([&] { return f.LogLines().contains(finished); }, kPatienceMs),
                 qPrintable(f.LogLines().join('\n')));
        QVERIFY(sim.waitForOutput(QStringLiteral("image of 8 blocks written to ") + received));
        QFile sent(kDemoImage), got(received);
        QVERIFY(sent.open(QIODevice::ReadOnly) && got.open(QIODevice::ReadOnly));
        QCOMPARE(got.readAll(), sent.readAll());

        mark = f.LogLines().size();
        QVERIFY(QTest::qWaitFor([&] { return !f.Loader->Running(); }, kPatienceMs));
        QVERIFY(QTest::qWaitFor([&] { return f.Turniket1->Connected(); }, kPatienceMs));
        QVERIFY(linkOpeningAtTheEnd);
        QCOMPARE(f.LogLines().mid(mark), QStringList{QStringLiteral("Соединение с %1…").arg(url)});
        f.Button13->click();
        QVERIFY(QTest::qWaitFor([&] { return f.LogLines().contains(QStringLiteral("Турникет присутствует :)")); },
                                kPatienceMs));
        QVERIFY2(fx.messages.isEmpty(), qPrintable(fx.messages.value(0).detail));
        QVERIFY2(fx.errors.isEmpty(), qPrintable(fx.errors.value(0)));
    }

    // A local port opens within the press, as it always did.
    void localPortOpensWithinThePress() {
        WindowFixture fx;
        fx.connect();
        QVERIFY(!fx.form->Session1->Opening());
        QVERIFY(fx.form->Turniket1->Connected());
        QVERIFY(fx.form->ClosPortBut->isVisibleTo(fx.form.get()));
        QVERIFY(!fx.form->LogLines().join('\n').contains(QStringLiteral("Соединение с")));
    }
};

QTEST_MAIN(WindowOpeningTest)
#include "tst_window_opening.moc"

// The window while a network port opens: the press returns at once and the
// window stays live (the event loop runs, the pane says it is connecting,
// the chooser and "Выбрать" are held), the outcome is the box any port gives,
// and closing the window or the port during the opening stops it: no box
// afterwards, nothing left connected. Peers on 127.0.0.1 only.
#include "black_hole.h"
#include "comport_texts.h"
#include "console_texts.h"
#include "window_fixture.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

namespace {
constexpr int kPatienceMs = 10'000;

QTimer* openingDeadline(WindowFixture& fx) {
    return fx.form->Turniket1->findChild<QTimer*>(QStringLiteral("openingDeadline"));
}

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

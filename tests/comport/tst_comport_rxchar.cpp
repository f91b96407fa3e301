// Received-characters notifications: on the UI thread, one at a time, never
// from inside a write, and what happens when the handler throws.
#include "comport.h"
#include "pty_peer.h"
#include "error_display_app.h"

#include <QApplication>
#include <QSerialPort>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>

#include <memory>
#include <stdexcept>

Q_DECLARE_METATYPE(TSyncMethod)

namespace {
QString hex(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex(' '));
}
QString hex(const std::string& bytes) {
    return hex(QByteArray::fromStdString(bytes));
}
QString hex(const char* text) {
    return hex(QByteArray(text));
}

std::string readAll(TCustomComPort* port, int count) {
    std::string got;
    port->ReadStr(got, count);
    return got;
}
} // namespace

class TestComPortRxChar : public QObject {
    Q_OBJECT
private slots:
    void init() {
        app()->shown.clear();
        peer = std::make_unique<PtyPeer>();
        port = std::make_unique<TComPort>();
        port->SetPort(peer->slavePath());
    }
    void cleanup() {
        port.reset();
        peer.reset();
    }

    // The premise of smWindowSync: an exception thrown in a queued call
    // reaches the application's notify(), and the loop goes on.
    void queuedExceptionReachesNotify() {
        bool after = false;
        QMetaObject::invokeMethod(
            port.get(), [] { throw std::runtime_error("queued failure"); }, Qt::QueuedConnection);
        QMetaObject::invokeMethod(
            port.get(), [&] { after = true; }, Qt::QueuedConnection);
        QTRY_VERIFY(after);
        QCOMPARE(app()->shown, QStringList{"queued failure"});
    }

    void notifiesCountOnUiThread_data() {
        QTest::addColumn<TSyncMethod>("sync");
        QTest::newRow("smThreadSync") << smThreadSync;
        QTest::newRow("smWindowSync") << smWindowSync;
    }
    void notifiesCountOnUiThread() {
        QFETCH(TSyncMethod, sync);
        port->SyncMethod = sync;
        QList<int> counts;
        QList<QThread*> threads;
        std::string received;
        port->OnRxChar = [&](TCustomComPort* sender, int count) {
            QCOMPARE(sender, port.get());
            counts << count;
            threads << QThread::currentThread();
            received += readAll(sender, count);
        };
        port->Open();
        QVERIFY(peer->write("PXD2"));
        QVERIFY(peer->waitUntilWaiting(4));
        QTRY_COMPARE(hex(received), hex("PXD2"));
        QCOMPARE(counts, QList<int>{4});
        QCOMPARE(threads, QList<QThread*>{qApp->thread()});
    }

    void handlerThatReadsNothingIsAskedAgainOnlyForNewCharacters() {
        QList<int> counts;
        port->OnRxChar = [&](TCustomComPort*, int count) { counts << count; };
        port->Open();
        QVERIFY(peer->write("OPE"));
        QVERIFY(peer->waitUntilWaiting(3));
        QTRY_COMPARE(counts, QList<int>{3});
        QTest::qWait(100);
        QCOMPARE(counts, QList<int>{3});
        QVERIFY(peer->write("1"));
        QTRY_COMPARE(counts, (QList<int>{3, 4}));
    }

    void charactersLeftByTheHandlerAreOfferedAgain() {
        // The loader's handler leaves after "SPM"; the "OK" behind it comes
        // in the next notification.
        QList<int> counts;
        QStringList reads;
        port->OnRxChar = [&](TCustomComPort* sender, int count) {
            counts << count;
            reads << hex(readAll(sender, std::min(count, 3)));
        };
        port->Open();
        QVERIFY(peer->write("SPMOK"));
        QVERIFY(peer->waitUntilWaiting(5));
        QTRY_COMPARE(counts, (QList<int>{5, 2}));
        QCOMPARE(reads, (QStringList{hex("SPM"), hex("OK")}));
    }

    void floodIsTakenAChunkAtATime() {
        // More than the input queue at once: each notification offers at most
        // the queue, the rest waits in the system, and the event loop turns
        // between notifications. Nothing is lost or reordered.
        QByteArray flood;
        for (int i = 0; i < 20000; ++i) flood += char('A' + i % 23);
        QTimer turn;
        int turns = 0;
        connect(&turn, &QTimer::timeout, this, [&] { ++turns; });
        turn.start(0);
        QList<int> counts;
        QList<int> turnsAtNotification;
        int largestQueue = 0;
        std::string received;
        port->OnRxChar = [&](TCustomComPort* sender, int count) {
            counts << count;
            turnsAtNotification << turns;
            largestQueue = std::max(largestQueue, sender->InputCount());
            received += readAll(sender, count);
        };
        port->Open();
        QVERIFY(peer->write(flood)); // runs the event loop while the line is full
        QTRY_COMPARE(int(received.size()), int(flood.size()));
        QCOMPARE(hex(received), hex(flood));
        QVERIFY(largestQueue <= TCustomComPort::kInputQueueSize);
        QVERIFY2(*std::max_element(counts.begin(), counts.end()) <= TCustomComPort::kInputQueueSize,
                 qPrintable(QStringLiteral("largest Count %1")
                                .arg(*std::max_element(counts.begin(), counts.end()))));
        // The timer ran between every two chunks.
        for (int i = 1; i < turnsAtNotification.size(); ++i)
            QVERIFY2(turnsAtNotification[i] > turnsAtNotification[i - 1],
                     qPrintable(QStringLiteral("no turn before notification %1").arg(i)));
    }

    void writeGoesOutWhileTheInputQueueIsFull() {
        // The queue is full and more waits in the system: an answer written
        // now still leaves, and the input behind it is kept in order.
        QByteArray flood;
        for (int i = 0; i < 3000; ++i) flood += char('a' + i % 26);
        port->Open();
        QVERIFY(peer->write(flood));
        QTRY_COMPARE(port->InputCount(), TCustomComPort::kInputQueueSize);
        port->WriteStr("A25");
        QCOMPARE(hex(peer->readExactly(3)), hex("A25"));
        std::string received;
        QTRY_VERIFY([&] {
            received += readAll(port.get(), TCustomComPort::kInputQueueSize);
            return received.size() >= std::size_t(flood.size());
        }());
        QCOMPARE(hex(received), hex(flood));
    }

    void noNotificationFromInsideAWrite() {
        // Characters arrive while the handler writes; QSerialPort sees them
        // during the write, but the handler runs for them only afterwards.
        auto* serial = port->findChild<QSerialPort*>();
        QVERIFY(serial);
        int depth = 0;
        int deepest = 0;
        bool writing = false;
        int readyReadDuringWrite = 0;
        connect(serial, &QSerialPort::readyRead, this, [&] { readyReadDuringWrite += writing; });
        std::string received;
        QList<int> counts;
        port->OnRxChar = [&](TCustomComPort* sender, int count) {
            ++depth;
            deepest = std::max(deepest, depth);
            counts << count;
            received += readAll(sender, count);
            if (counts.size() == 1) {
                QVERIFY(peer->write("D1"));
                QVERIFY(peer->waitUntilWaiting(2)); // on the line before the write starts
                writing = true;
                sender->WriteStr(std::string(2000, 'G'));
                writing = false;
            }
            --depth;
        };
        port->Open();
        QVERIFY(peer->write("PXD1"));
        QVERIFY(peer->waitUntilWaiting(4));
        QTRY_COMPARE(hex(received), hex("PXD1D1"));
        QCOMPARE(peer->readExactly(2000), QByteArray(2000, 'G'));
        QCOMPARE(deepest, 1);
        QCOMPARE(counts, (QList<int>{4, 2}));
        QVERIFY2(readyReadDuringWrite > 0, "the characters did not arrive during the write");
    }

    void noNotificationFromInsideAWriteOfACommand() {
        // A command button writes while characters come in: the handler runs
        // after the write, from the event loop.
        auto* serial = port->findChild<QSerialPort*>();
        QVERIFY(serial);
        bool writing = false;
        int readyReadDuringWrite = 0;
        connect(serial, &QSerialPort::readyRead, this, [&] { readyReadDuringWrite += writing; });
        QList<bool> calledWhileWriting;
        std::string received;
        port->OnRxChar = [&](TCustomComPort* sender, int count) {
            calledWhileWriting << writing;
            received += readAll(sender, count);
        };
        port->Open();
        QVERIFY(peer->write("NIKET"));
        QVERIFY(peer->waitUntilWaiting(5));
        writing = true;
        port->WriteStr(std::string(2000, 'P'));
        writing = false;
        QVERIFY2(readyReadDuringWrite > 0, "the characters did not arrive during the write");
        QVERIFY(calledWhileWriting.isEmpty());
        QTRY_COMPARE(hex(received), hex("NIKET"));
        QCOMPARE(calledWhileWriting, QList<bool>{false});
        QCOMPARE(peer->readExactly(2000), QByteArray(2000, 'P'));
    }

    void noNotificationInsideTheHandlersOwnEventLoop() {
        // A handler that waits in an event loop of its own (a message box)
        // while more characters come is not entered again meanwhile.
        int depth = 0;
        int deepest = 0;
        QList<int> counts;
        std::string received;
        port->OnRxChar = [&](TCustomComPort* sender, int count) {
            deepest = std::max(deepest, ++depth);
            counts << count;
            received += readAll(sender, count);
            if (counts.size() == 1) {
                QVERIFY(peer->write("O2"));
                QTRY_COMPARE(sender->InputCount(), 2);
            }
            --depth;
        };
        port->Open();
        QVERIFY(peer->write("D1"));
        QVERIFY(peer->waitUntilWaiting(2));
        QTRY_COMPARE(hex(received), hex("D1O2"));
        QCOMPARE(counts, (QList<int>{2, 2}));
        QCOMPARE(deepest, 1);
    }

    void windowSyncHandlerFailureIsShownAndReceivingGoesOn() {
        port->SyncMethod = smWindowSync;
        QList<int> counts;
        std::string received;
        port->OnRxChar = [&](TCustomComPort* sender, int count) {
            counts << count;
            received += readAll(sender, 1);
            if (counts.size() == 1) throw std::runtime_error("handler failed");
            received += readAll(sender, count - 1);
        };
        port->Open();
        QVERIFY(peer->write("OPE1"));
        QVERIFY(peer->waitUntilWaiting(4));
        QTRY_COMPARE(hex(received), hex("OPE1"));
        QCOMPARE(counts, (QList<int>{4, 3}));
        QCOMPARE(app()->shown, QStringList{"handler failed"});
        // Later characters are still notified.
        QVERIFY(peer->write("AKO1"));
        QTRY_COMPARE(hex(received), hex("OPE1AKO1"));
        QCOMPARE(app()->shown.size(), 1);
    }

    void threadSyncHandlerFailureStopsNotificationsUntilReopened() {
        port->SyncMethod = smThreadSync;
        QList<int> counts;
        bool fail = true;
        port->OnRxChar = [&](TCustomComPort* sender, int count) {
            counts << count;
            readAll(sender, 1);
            if (fail) throw std::runtime_error("loader write failed");
            readAll(sender, count - 1);
        };
        port->Open();
        QVERIFY(peer->write("OK"));
        QVERIFY(peer->waitUntilWaiting(2));
        QTRY_COMPARE(counts, QList<int>{2});
        QVERIFY(peer->write("OW"));
        QTRY_COMPARE(port->InputCount(), 3);
        QTest::qWait(100);
        QCOMPARE(counts, QList<int>{2});
        QVERIFY(app()->shown.isEmpty()); // nothing shown

        fail = false;
        port->Close();
        port->Open();
        QVERIFY(peer->write("SPM"));
        QVERIFY(peer->waitUntilWaiting(3));
        QTRY_COMPARE(counts, (QList<int>{2, 3}));
        QVERIFY(app()->shown.isEmpty());
    }

    void handlerMayClosePort() {
        QList<int> counts;
        port->OnRxChar = [&](TCustomComPort* sender, int count) {
            counts << count;
            readAll(sender, 1);
            sender->Close();
        };
        port->Open();
        QVERIFY(peer->write("OPE1"));
        QVERIFY(peer->waitUntilWaiting(4));
        QTRY_COMPARE(counts, QList<int>{4});
        QTest::qWait(50);
        QCOMPARE(counts, QList<int>{4});
        QVERIFY(!port->Connected());
    }

    void noNotificationWithoutHandler() {
        port->Open();
        QVERIFY(peer->write("NIKET"));
        QTRY_COMPARE(port->InputCount(), 5);
        QCoreApplication::sendPostedEvents(); // the notification nobody was there to hear
        // A handler assigned later hears of the characters with the next ones.
        QList<int> counts;
        port->OnRxChar = [&](TCustomComPort*, int count) { counts << count; };
        QVERIFY(peer->write("V"));
        QTRY_COMPARE(counts, QList<int>{6});
    }

private:
    std::unique_ptr<PtyPeer> peer;
    std::unique_ptr<TComPort> port;
};

int main(int argc, char** argv) {
    ErrorDisplayApp app(argc, argv);
    TestComPortRxChar test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_comport_rxchar.moc"

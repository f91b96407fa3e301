// Opening a port for a front end, on a pseudo-terminal: either the port is
// open, or the operator's explanation comes back and the port stays closed.
#include "comport.h"
#include "comport_texts.h"
#include "port_open.h"
#include "pty_peer.h"

#include <QTest>

#include <memory>

namespace {
QString hex(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex(' '));
}
} // namespace

class TestPortOpen : public QObject {
    Q_OBJECT

private slots:
    void init() { peer = std::make_unique<PtyPeer>(); }
    void cleanup() { peer.reset(); }

    void heading() { QCOMPARE(CannotOpenPortText(), QString("Не могу открыть порт!")); }

    void opensTheLine() {
        TComPort port;
        QCOMPARE(OpenPortOrExplain(port, peer->slavePath()), std::nullopt);
        QVERIFY(port.Connected());
        QCOMPARE(port.Port(), peer->slavePath());
        port.WriteStr("TUR");
        QCOMPARE(hex(peer->readExactly(3)), hex("TUR"));
    }

    // The explanation is the one the serial layer gives for its failure,
    // plain reason first, then the technical text.
    void refusalIsExplained_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("explanation");
        QTest::newRow("no such device")
            << "/dev/no-such-serial-port"
            << "Порт /dev/no-such-serial-port не найден: такого устройства нет.\n"
               "Unable to open com port (win error code: 2)";
        QTest::newRow("no name") << ""
                                 << "Порт не указан.\n"
                                    "Unable to open com port (win error code: 2)";
        QTest::newRow("not a serial line") << "/dev/null"
                                           << "Порт /dev/null не принял настройки линии.\n"
                                              "SetupComm function failed (win error code: 25)";
    }
    void refusalIsExplained() {
        QFETCH(QString, name);
        QFETCH(QString, explanation);
        TComPort port;
        const std::optional<QString> failure = OpenPortOrExplain(port, name);
        QVERIFY(failure.has_value());
        QCOMPARE(*failure, explanation);
        QVERIFY(!port.Connected());
        QCOMPARE(port.Port(), name); // kept, as the chooser shows it
        // Nothing is left claimed: the same port object opens the line next.
        QCOMPARE(OpenPortOrExplain(port, peer->slavePath()), std::nullopt);
        QVERIFY(port.Connected());
    }

    // A port already open under that name is left as it is: what the peer
    // sent before is still waiting, as it would not be after a reopen.
    void openPortUnderTheSameNameStaysOpen() {
        TComPort port;
        QCOMPARE(OpenPortOrExplain(port, peer->slavePath()), std::nullopt);
        QVERIFY(peer->write("NIKET"));
        QTRY_COMPARE(port.InputCount(), 5);
        QCOMPARE(OpenPortOrExplain(port, peer->slavePath()), std::nullopt);
        QVERIFY(port.Connected());
        QCOMPARE(port.InputCount(), 5);
        std::string read;
        QCOMPARE(port.ReadStr(read, 16), 5);
        QCOMPARE(QString::fromStdString(read), QString("NIKET"));
    }

    // Under another name an open port moves to that device.
    void openPortUnderAnotherNameMoves() {
        PtyPeer second;
        TComPort port;
        QCOMPARE(OpenPortOrExplain(port, peer->slavePath()), std::nullopt);
        QCOMPARE(OpenPortOrExplain(port, second.slavePath()), std::nullopt);
        QVERIFY(port.Connected());
        port.WriteStr("A20");
        QCOMPARE(hex(second.readExactly(3)), hex("A20"));
        QCOMPARE(hex(peer->readAvailable()), QString());
    }

private:
    std::unique_ptr<PtyPeer> peer;
};

QTEST_GUILESS_MAIN(TestPortOpen)
#include "tst_port_open.moc"

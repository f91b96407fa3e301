// What a --port value names, against a jig's ports as the system lists them:
// paths and COM names as given, bare by-id and by-path names and listed
// device names to their links, serial:NUMBER to its one device, and any
// other bare name refused with the reason.
#include "port_argument.h"

#include <QTest>

namespace {
QList<PortListing> Jig() {
    PortListing a;
    a.name = "/dev/ttyUSB0";
    a.byId = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0";
    a.byPath = "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1.1:1.0-port0";
    a.serialNumber = "A1B2C3";
    PortListing b;
    b.name = "/dev/ttyUSB1";
    b.byPath = "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1.2:1.0-port0";
    b.serialNumber = "TWIN";
    PortListing c;
    c.name = "/dev/ttyUSB2";
    c.serialNumber = "TWIN"; // two adapters programmed alike
    PortListing s;
    s.name = "/dev/ttyS0";
    return {a, b, c, s};
}
} // namespace

class CliPortArgumentTest : public QObject {
    Q_OBJECT
private slots:
    void resolves_data() {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("device"); // empty: refused
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("says");
        QTest::newRow("absolute path") << "/dev/ttyUSB7" << "/dev/ttyUSB7" << 0 << "";
        QTest::newRow("path from here") << "./unit1" << "./unit1" << 0 << "";
        QTest::newRow("path from above") << "../jig/unit1" << "../jig/unit1" << 0 << "";
        QTest::newRow("COM1") << "COM1" << "COM1" << 0 << "";
        QTest::newRow("COM12") << "COM12" << "COM12" << 0 << "";
        QTest::newRow("by-id name") << "usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0"
                                    << "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0" << 0 << "";
        QTest::newRow("by-path name") << "pci-0000:00:14.0-usb-0:1.2:1.0-port0"
                                      << "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1.2:1.0-port0" << 0 << "";
        QTest::newRow("listed device") << "ttyUSB2" << "/dev/ttyUSB2" << 0 << "";
        QTest::newRow("serial number") << "serial:A1B2C3" << "/dev/ttyUSB0" << 0 << "";
        QTest::newRow("serial number, case differs") << "serial:a1b2c3" << "" << 3 << "no port with the USB serial number a1b2c3";
        QTest::newRow("serial number twice") << "serial:TWIN" << "" << 3
                                             << "names several ports: /dev/ttyUSB1, /dev/ttyUSB2";
        QTest::newRow("serial: alone") << "serial:" << "" << 2 << "no USB serial number";
        QTest::newRow("bare name") << "unit1" << "" << 2 << "port 'unit1' is a bare name";
        QTest::newRow("COM13") << "COM13" << "" << 2 << "bare name";
        QTest::newRow("by-id name of nothing") << "usb-gone-if00-port0" << "" << 2 << "bare name";
        // A device server's port is taken as it is, or refused as a usage
        // error before anything is sent; a user or password is never shown.
        QTest::newRow("raw TCP") << "tcp://127.0.0.1:4001" << "tcp://127.0.0.1:4001" << 0 << "";
        QTest::newRow("RFC 2217, IPv6") << "rfc2217://[::1]:2217" << "rfc2217://[::1]:2217" << 0 << "";
        QTest::newRow("host name") << "rfc2217://site-3.example:2217" << "rfc2217://site-3.example:2217" << 0 << "";
        QTest::newRow("no port number") << "tcp://127.0.0.1" << "" << 2 << "no port number";
        QTest::newRow("port out of range") << "tcp://127.0.0.1:70000" << "" << 2 << "port out of range";
        QTest::newRow("unknown scheme") << "ssh://127.0.0.1:22" << "" << 2 << "unknown scheme";
        QTest::newRow("credentials") << "tcp://op:hunter2@127.0.0.1:1" << "" << 2 << "port 'tcp://***@127.0.0.1:1'";
        QTest::newRow("host over 253") << "tcp://" + QString(254, 'h') + ":1" << "" << 2 << "over 253 characters";
    }
    void resolves() {
        QFETCH(QString, given);
        QFETCH(QString, device);
        QFETCH(int, exitCode);
        QFETCH(QString, says);
        const PortArgument port = ResolvePortArgument(given, Jig());
        QCOMPARE(port.device, device);
        QCOMPARE(int(port.code), exitCode);
        QVERIFY2(port.refusal.contains(says), qPrintable(port.refusal));
        QVERIFY(!port.refusal.contains("hunter2"));
        QCOMPARE(port.refusal.isEmpty(), exitCode == 0);
    }

    // The list of plugged-in ports is read only for a name that needs it.
    void listNeededOnlyForBareNames_data() {
        QTest::addColumn<QString>("given");
        QTest::addColumn<bool>("needed");
        QTest::newRow("path") << "/dev/ttyUSB0" << false;
        QTest::newRow("COM1") << "COM1" << false;
        QTest::newRow("serial number") << "serial:A1" << true;
        QTest::newRow("bare name") << "ttyUSB0" << true;
        QTest::newRow("network") << "tcp://127.0.0.1:1" << false;
        QTest::newRow("bad network name") << "tcp://x" << false;
    }
    void listNeededOnlyForBareNames() {
        QFETCH(QString, given);
        QFETCH(bool, needed);
        QCOMPARE(NeedsPortList(given), needed);
    }
};

QTEST_GUILESS_MAIN(CliPortArgumentTest)
#include "tst_cli_port_argument.moc"

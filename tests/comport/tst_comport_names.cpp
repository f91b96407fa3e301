// Port names and the texts of port failures: pure functions.
#include "comport_texts.h"
#include "port_failure.h"
#include "port_names.h"

#include <QTest>

#include <cerrno>

Q_DECLARE_METATYPE(EComPort::Reason)
Q_DECLARE_METATYPE(PortStep)

class TestComPortNames : public QObject {
    Q_OBJECT
private slots:
    void systemPath_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path");
        QTest::newRow("COM1 is the first serial port") << "COM1"
                                                       << "/dev/ttyS0";
        QTest::newRow("COM2") << "COM2"
                              << "/dev/ttyS1";
        QTest::newRow("COM9") << "COM9"
                              << "/dev/ttyS8";
        QTest::newRow("COM10 two digits") << "COM10"
                                          << "/dev/ttyS9";
        QTest::newRow("COM12 last of the list") << "COM12"
                                                << "/dev/ttyS11";
        QTest::newRow("COM13 beyond the list, as typed") << "COM13"
                                                         << "/dev/COM13";
        QTest::newRow("COM0 is no port number") << "COM0"
                                                << "/dev/COM0";
        QTest::newRow("COM01 leading zero, as typed") << "COM01"
                                                      << "/dev/COM01";
        QTest::newRow("lower case, as typed") << "com1"
                                              << "/dev/com1";
        QTest::newRow("trailing blank, as typed") << "COM1 "
                                                  << "/dev/COM1 ";
        QTest::newRow("absolute path kept") << "/dev/pts/3"
                                            << "/dev/pts/3";
        QTest::newRow("by-id path kept") << "/dev/serial/by-id/usb-FTDI_A1-if00-port0"
                                         << "/dev/serial/by-id/usb-FTDI_A1-if00-port0";
        QTest::newRow("relative path kept") << "./ttyFake"
                                            << "./ttyFake";
        QTest::newRow("bare device name under /dev") << "ttyUSB0"
                                                     << "/dev/ttyUSB0";
    }
    void systemPath() {
        QFETCH(QString, name);
        QFETCH(QString, path);
        QCOMPARE(SystemPortPath(name), path);
    }

    void failureText_data() {
        QTest::addColumn<PortStep>("step");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("qtError");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("shownCode");
        QTest::addColumn<EComPort::Reason>("reason");
        using R = EComPort::Reason;
        const int none = QSerialPort::NoError;
        QTest::newRow("no such file")
            << PortStep::Claim << ENOENT << none << "Unable to open com port (win error code: 2)"
            << ENOENT << R::NoSuchDevice;
        QTest::newRow("no such device")
            << PortStep::Claim << ENODEV << none << "Unable to open com port (win error code: 19)"
            << ENODEV << R::NoSuchDevice;
        QTest::newRow("no device at address")
            << PortStep::Claim << ENXIO << none << "Unable to open com port (win error code: 6)"
            << ENXIO << R::NoSuchDevice;
        QTest::newRow("access denied")
            << PortStep::Claim << EACCES << none << "Unable to open com port (win error code: 13)"
            << EACCES << R::AccessDenied;
        QTest::newRow("not permitted")
            << PortStep::Claim << EPERM << none << "Unable to open com port (win error code: 1)"
            << EPERM << R::AccessDenied;
        QTest::newRow("busy") << PortStep::Claim << EBUSY << none
                              << "Unable to open com port (win error code: 16)" << EBUSY << R::Busy;
        QTest::newRow("is a directory")
            << PortStep::Claim << EISDIR << none << "Unable to open com port (win error code: 21)"
            << EISDIR << R::NotSerialPort;
        QTest::newRow("name too long")
            << PortStep::Claim << ENAMETOOLONG << none
            << "Unable to open com port (win error code: 36)" << ENAMETOOLONG << R::NameTooLong;
        QTest::newRow("not a serial line")
            << PortStep::CheckLine << ENOTTY << none
            << "SetupComm function failed (win error code: 25)" << ENOTTY << R::Setting;
        QTest::newRow("another program's lock file")
            << PortStep::QtOpen << EEXIST << int(QSerialPort::PermissionError)
            << "Unable to open com port (win error code: 16)" << EBUSY << R::Busy;
        QTest::newRow("lock file whose name the system cannot make")
            << PortStep::QtOpen << ENAMETOOLONG << int(QSerialPort::PermissionError)
            << "Unable to open com port (win error code: 36)" << ENAMETOOLONG << R::NameTooLong;
        QTest::newRow("device gone before Qt opened it, code unknown")
            << PortStep::QtOpen << 0 << int(QSerialPort::DeviceNotFoundError)
            << "Unable to open com port (win error code: 2)" << ENOENT << R::NoSuchDevice;
        QTest::newRow("setting refused, code unknown")
            << PortStep::QtOpen << 0 << int(QSerialPort::UnsupportedOperationError)
            << "SetCommState function failed (win error code: 22)" << EINVAL << R::Setting;
        QTest::newRow("write failed, code unknown")
            << PortStep::Write << 0 << int(QSerialPort::WriteError)
            << "WriteFile function failed (win error code: 5)" << EIO << R::Io;
        QTest::newRow("device gone before Qt opened it")
            << PortStep::QtOpen << ENOENT << int(QSerialPort::DeviceNotFoundError)
            << "Unable to open com port (win error code: 2)" << ENOENT << R::NoSuchDevice;
        QTest::newRow("setting refused")
            << PortStep::QtOpen << EINVAL << int(QSerialPort::UnsupportedOperationError)
            << "SetCommState function failed (win error code: 22)" << EINVAL << R::Setting;
        QTest::newRow("setting refused, unknown")
            << PortStep::QtOpen << EIO << int(QSerialPort::UnknownError)
            << "SetCommState function failed (win error code: 5)" << EIO << R::Setting;
        QTest::newRow("write on closed port")
            << PortStep::Write << 0 << int(QSerialPort::NotOpenError)
            << "WriteFile function failed (win error code: 9)" << EBADF << R::NotOpen;
        QTest::newRow("read on closed port")
            << PortStep::Read << 0 << int(QSerialPort::NotOpenError)
            << "ReadFile function failed (win error code: 9)" << EBADF << R::NotOpen;
        QTest::newRow("write timed out")
            << PortStep::Write << 0 << int(QSerialPort::TimeoutError)
            << "WriteFile function failed (win error code: 110)" << ETIMEDOUT << R::Io;
        QTest::newRow("write to a dropped line")
            << PortStep::Write << EIO << int(QSerialPort::ResourceError)
            << "WriteFile function failed (win error code: 5)" << EIO << R::Io;
    }
    void failureText() {
        QFETCH(PortStep, step);
        QFETCH(int, code);
        QFETCH(int, qtError);
        QFETCH(QString, text);
        QFETCH(int, shownCode);
        QFETCH(EComPort::Reason, reason);
        const EComPort e = PortFailure(step, code, QSerialPort::SerialPortError(qtError));
        QCOMPARE(QString::fromStdString(e.what()), text);
        QCOMPARE(e.code(), shownCode);
        QCOMPARE(e.reason(), reason);
    }
    // The words under "Не могу открыть порт!", the same in every program.
    void openReason_data() {
        QTest::addColumn<EComPort::Reason>("reason");
        QTest::addColumn<QString>("text");
        using R = EComPort::Reason;
        const QString tech = QStringLiteral("Unable to open com port (win error code: 7)");
        QTest::newRow("no access") << R::AccessDenied
                                   << "Нет доступа к порту COM3. Пользователь должен входить в "
                                      "группу dialout; после добавления в группу выйдите из "
                                      "системы и войдите снова.\n" + tech;
        QTest::newRow("busy") << R::Busy << "Порт COM3 занят другой программой.\n" + tech;
        QTest::newRow("no such device")
            << R::NoSuchDevice << "Порт COM3 не найден: такого устройства нет.\n" + tech;
        QTest::newRow("setting refused")
            << R::Setting << "Порт COM3 не принял настройки линии.\n" + tech;
        QTest::newRow("no name") << R::NoName << "Порт не указан.\n" + tech;
        QTest::newRow("a folder") << R::NotSerialPort
                                  << "Порт COM3 не является последовательным портом.\n" + tech;
        QTest::newRow("path too long")
            << R::NameTooLong
            << "Путь к порту COM3 слишком длинный. Укажите путь короче, например ссылку на "
               "устройство.\n" + tech;
        QTest::newRow("nothing plainer to say: the technical text alone") << R::Other << tech;
    }
    void openReason() {
        QFETCH(EComPort::Reason, reason);
        QFETCH(QString, text);
        const EComPort e("Unable to open com port (win error code: 7)", 7, reason);
        QCOMPARE(OpenFailureReason(e, QStringLiteral("COM3")), text);
    }
};

QTEST_GUILESS_MAIN(TestComPortNames)
#include "tst_comport_names.moc"

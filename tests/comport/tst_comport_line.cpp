// The serial layer on a pseudo-terminal: opening with the line settings,
// exclusive use, writing and reading, closing, and a line that drops.
#include "byte_trace.h"
#include "comport.h"
#include "comport_texts.h"
#include "port_holder.h"
#include "pty_peer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPort>
#include <QSignalSpy>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

Q_DECLARE_METATYPE(EComPort::Reason)

namespace {
QString hex(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex(' '));
}

// Runs `action`, which must throw EComPort; returns it (or fails the test).
template <typename F> std::optional<EComPort> expectFailure(F action) {
    try {
        action();
    } catch (const EComPort& e) {
        return e;
    }
    return std::nullopt;
}
// A link to `target` at a path of exactly `length` characters below `base`,
// through a folder so that no one name exceeds the system's limit; empty if
// that cannot be made.
QString linkAtLength(const QString& base, int length, const QString& target) {
    const int rest = length - int(base.size()) - 2; // two "/"
    if (rest < 2) return {};
    const int folder = rest / 2;
    const QString path = base + QLatin1Char('/') + QString(folder, QLatin1Char('d')) +
                         QLatin1Char('/') + QString(rest - folder, QLatin1Char('l'));
    if (!QDir().mkpath(QFileInfo(path).path()) || !QFile::link(target, path)) return {};
    return path;
}
} // namespace

class TestComPortLine : public QObject {
    Q_OBJECT
private slots:
    void init() { peer = std::make_unique<PtyPeer>(); }
    void cleanup() { peer.reset(); }

    void openAppliesLineSettings() {
        TComPort port;
        port.SetPort(peer->slavePath());
        QVERIFY(!port.Connected());
        port.Open();
        QVERIFY(port.Connected());

        termios line{};
        QCOMPARE(::tcgetattr(peer->slaveFd(), &line), 0);
        QCOMPARE(cfgetispeed(&line), speed_t(B9600));
        QCOMPARE(cfgetospeed(&line), speed_t(B9600));
        QCOMPARE(line.c_cflag & CSIZE, tcflag_t(CS8));
        QCOMPARE(line.c_cflag & PARENB, tcflag_t(0));
        QCOMPARE(line.c_cflag & CSTOPB, tcflag_t(0));
        QCOMPARE(line.c_cflag & CRTSCTS, tcflag_t(0));
        QVERIFY(line.c_cflag & CREAD);
        QVERIFY(line.c_cflag & CLOCAL);
        QCOMPARE(line.c_iflag & (IXON | IXOFF | IXANY), tcflag_t(0));
        // Raw: no line editing, echo, signals or byte translation either way.
        QCOMPARE(line.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), tcflag_t(0));
        QCOMPARE(line.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP), tcflag_t(0));
        QCOMPARE(line.c_oflag & OPOST, tcflag_t(0));
    }

    void openOnOpenPortDoesNothing() {
        TComPort port;
        port.SetPort(peer->slavePath());
        port.Open();
        port.Open();
        QVERIFY(port.Connected());
        port.WriteStr("A20");
        QCOMPARE(hex(peer->readExactly(3)), hex("A20"));
    }

    void write_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("asString");
        QTest::newRow("command text, WriteStr") << QByteArray("A20") << true;
        QTest::newRow("every byte value, Write") << allBytes() << false;
        QTest::newRow("every byte value, WriteStr") << allBytes() << true;
        QTest::newRow("zero bytes inside a string") << QByteArray("GA\0\0\0x", 6) << true;
        QTest::newRow("loader data block, 261 bytes") << QByteArray(261, '\x5A') << false;
        QTest::newRow("one byte") << QByteArray("\xFF", 1) << false;
    }
    void write() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, asString);
        TComPort port;
        port.SetPort(peer->slavePath());
        port.Open();
        if (asString)
            port.WriteStr(bytes.toStdString());
        else
            port.Write(bytes.constData(), int(bytes.size()));
        // Write returns when the bytes have left: they are on the line already.
        const QByteArray sent = peer->readAvailable();
        QCOMPARE(hex(sent), hex(bytes));
    }

    void writeNothing() {
        TComPort port;
        port.SetPort(peer->slavePath());
        port.Open();
        port.WriteStr("");
        port.Write("x", 0);
        QCOMPARE(hex(peer->readAvailable()), QString());
    }

    void readReturnsWhatIsWaiting() {
        TComPort port;
        port.SetPort(peer->slavePath());
        port.Open();
        std::string got;
        QCOMPARE(port.ReadStr(got, 10), 0); // nothing waiting: back at once
        QVERIFY(got.empty());

        QVERIFY(peer->write(QByteArray("OPE1\0\xFF", 6)));
        QTRY_COMPARE(port.InputCount(), 6);
        QCOMPARE(port.ReadStr(got, 2), 2);
        QCOMPARE(hex(QByteArray::fromStdString(got)), hex("OP"));
        QCOMPARE(port.InputCount(), 4);
        QCOMPARE(port.ReadStr(got, 100), 4);
        QCOMPARE(hex(QByteArray::fromStdString(got)), hex(QByteArray("E1\0\xFF", 4)));
        QCOMPARE(port.ReadStr(got, 1), 0);
        QCOMPARE(port.InputCount(), 0);
    }

    void closedPortRefusesIo_data() {
        QTest::addColumn<bool>("wasOpen");
        QTest::newRow("never opened") << false;
        QTest::newRow("opened and closed") << true;
    }
    void closedPortRefusesIo() {
        QFETCH(bool, wasOpen);
        TComPort port;
        port.SetPort(peer->slavePath());
        if (wasOpen) {
            port.Open();
            port.Close();
        }
        QVERIFY(!port.Connected());
        QCOMPARE(port.InputCount(), 0);

        auto w = expectFailure([&] { port.WriteStr("A20"); });
        QVERIFY(w);
        QCOMPARE(QString::fromStdString(w->what()),
                 QString("WriteFile function failed (win error code: %1)").arg(EBADF));
        QCOMPARE(w->reason(), EComPort::Reason::NotOpen);
        auto w2 = expectFailure([&] { port.Write("x", 1); });
        QVERIFY(w2);
        QCOMPARE(w2->reason(), EComPort::Reason::NotOpen);

        std::string got = "stale";
        auto r = expectFailure([&] { port.ReadStr(got, 1); });
        QVERIFY(r);
        QCOMPARE(QString::fromStdString(r->what()),
                 QString("ReadFile function failed (win error code: %1)").arg(EBADF));
        QCOMPARE(r->reason(), EComPort::Reason::NotOpen);
        QCOMPARE(hex(peer->readAvailable()), QString());
    }

    void closeOnClosedPortDoesNothing() {
        TComPort port;
        port.SetPort(peer->slavePath());
        port.Close();
        port.Open();
        port.Close();
        port.Close();
        QVERIFY(!port.Connected());
    }

    void closedPortFreesTheDevice() {
        TComPort first;
        first.SetPort(peer->slavePath());
        first.Open();
        first.Close();
        TComPort second;
        second.SetPort(peer->slavePath());
        second.Open();
        QVERIFY(second.Connected());
    }

    void destroyingAnOpenPortClosesIt() {
        auto first = std::make_unique<TComPort>();
        first->SetPort(peer->slavePath());
        first->Open();
        first.reset();
        TComPort second;
        second.SetPort(peer->slavePath());
        second.Open();
        QVERIFY(second.Connected());
    }

    void missingDevice() {
        TComPort port;
        port.SetPort("/dev/no-such-serial-port");
        auto e = expectFailure([&] { port.Open(); });
        QVERIFY(e);
        QCOMPARE(QString::fromStdString(e->what()),
                 QString("Unable to open com port (win error code: 2)"));
        QCOMPARE(e->code(), 2);
        QCOMPARE(e->reason(), EComPort::Reason::NoSuchDevice);
        QVERIFY(!port.Connected());
        QCOMPARE(port.Port(), QString("/dev/no-such-serial-port"));
    }

    void failedOpenCanBeRetriedUnderAnotherName() {
        TComPort port;
        port.SetPort("/dev/no-such-serial-port");
        QVERIFY(expectFailure([&] { port.Open(); }));
        port.SetPort(peer->slavePath());
        QVERIFY(!port.Connected()); // a closed port only stores the name
        port.Open();
        port.WriteStr("ok");
        QCOMPARE(hex(peer->readExactly(2)), hex("ok"));
    }

    void deviceThatIsNoSerialLine() {
        // The device opens but takes no line settings: the port stays closed.
        TComPort port;
        port.SetPort("/dev/null");
        auto e = expectFailure([&] { port.Open(); });
        QVERIFY(e);
        QCOMPARE(QString::fromStdString(e->what()),
                 QString("SetupComm function failed (win error code: %1)").arg(ENOTTY));
        QCOMPARE(e->reason(), EComPort::Reason::Setting);
        QVERIFY(!port.Connected());
        // ...and it is not left claimed.
        TComPort again;
        again.SetPort("/dev/null");
        QVERIFY(expectFailure([&] { again.Open(); })->reason() == EComPort::Reason::Setting);
    }

    // Names that lead to no port: each failure says why in the operator's
    // words, and leaves nothing claimed. In the names, DIR is a folder that
    // holds "line" (a link to the line), "spaced " (a link whose name ends in
    // a blank) and "folder"; PATH<n> is a link to the line at a path of n
    // characters (QSerialPort's lock file is "LCK.." and the path, and a file
    // name has at most 255 bytes).
    void portNameReasons_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("code"); // 0: the port opens
        QTest::addColumn<QString>("reason");
        const QString untrimmed = QStringLiteral(
            "В имени порта «%1» есть пробел или перевод строки в начале или в конце: такого "
            "устройства нет. Порт DIR/line без них есть.");
        const QString tooLong = QStringLiteral(
            "Путь к порту %1 слишком длинный. Укажите путь короче, например ссылку на устройство.");
        QTest::newRow("empty") << "" << ENOENT << "Порт не указан.";
        QTest::newRow("only blanks") << "  " << ENOENT << "Порт не указан.";
        QTest::newRow("line end alone") << "\n" << ENOENT << "Порт не указан.";
        QTest::newRow("folder") << "DIR/folder" << EISDIR
                                << "Порт DIR/folder не является последовательным портом.";
        QTest::newRow("trailing blank, the name without it is a device")
            << "DIR/line " << ENOENT << untrimmed.arg("DIR/line ");
        QTest::newRow("trailing line end, the name without it is a device")
            << "DIR/line\n" << ENOENT << untrimmed.arg("DIR/line\n");
        QTest::newRow("trailing CR LF") << "DIR/line\r\n" << ENOENT << untrimmed.arg("DIR/line\r\n");
        QTest::newRow("leading blank") << " DIR/line" << ENOENT << untrimmed.arg(" DIR/line");
        QTest::newRow("trailing blank, no device either way")
            << "DIR/nothing " << ENOENT << "Порт DIR/nothing  не найден: такого устройства нет.";
        QTest::newRow("a device whose name ends in a blank opens as typed") << "DIR/spaced " << 0 << "";
        QTest::newRow("...and without the blank is no device")
            << "DIR/spaced" << ENOENT << "Порт DIR/spaced не найден: такого устройства нет.";
        QTest::newRow("path of 250: its lock-file name just fits") << "PATH250" << 0 << "";
        QTest::newRow("path of 251: too long for the lock-file name")
            << "PATH251" << ENAMETOOLONG << tooLong.arg("PATH251");
        QTest::newRow("path of 400") << "PATH400" << ENAMETOOLONG << tooLong.arg("PATH400");
    }
    void portNameReasons() {
        QFETCH(QString, name);
        QFETCH(int, code);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QVERIFY(QFile::link(peer->slavePath(), dir.filePath("line")));
        QVERIFY(QFile::link(peer->slavePath(), dir.filePath("spaced ")));
        QVERIFY(QDir(dir.path()).mkdir("folder"));
        static const QRegularExpression longPath(QStringLiteral("PATH(\\d+)"));
        if (const auto m = longPath.match(name); m.hasMatch()) {
            const QString path = linkAtLength(dir.path(), m.captured(1).toInt(), peer->slavePath());
            QVERIFY(!path.isEmpty());
            name.replace(m.captured(0), path);
            reason.replace(m.captured(0), path);
        }
        name.replace("DIR", dir.path());
        reason.replace("DIR", dir.path());

        TComPort port;
        port.SetPort(name);
        auto e = expectFailure([&] { port.Open(); });
        if (code == 0) {
            QVERIFY2(!e, e ? e->what() : "");
            QVERIFY(port.Connected());
            port.WriteStr("ok");
            QCOMPARE(hex(peer->readExactly(2)), hex("ok"));
            return;
        }
        QVERIFY(e);
        QVERIFY(!port.Connected());
        const QString technical = QStringLiteral("Unable to open com port (win error code: %1)").arg(code);
        QCOMPARE(QString::fromStdString(e->what()), technical);
        QCOMPARE(OpenFailureReason(*e, name), reason + QLatin1Char('\n') + technical);
        // Nothing is left claimed: the line opens under its own name.
        TComPort other;
        other.SetPort(peer->slavePath());
        other.Open();
        QVERIFY(other.Connected());
    }

    void exclusiveInOneProcess_data() {
        QTest::addColumn<bool>("throughLink");
        QTest::newRow("same name") << false;
        QTest::newRow("a link to the same device") << true;
    }
    void exclusiveInOneProcess() {
        QFETCH(bool, throughLink);
        QTemporaryDir dir;
        QString secondName = peer->slavePath();
        if (throughLink) {
            secondName = dir.filePath("controller-line");
            QVERIFY(QFile::link(peer->slavePath(), secondName));
        }
        TComPort link;
        link.SetPort(peer->slavePath());
        link.Open();
        TComPort loader;
        loader.SetPort(secondName);
        auto e = expectFailure([&] { loader.Open(); });
        QVERIFY(e);
        QCOMPARE(QString::fromStdString(e->what()),
                 QString("Unable to open com port (win error code: %1)").arg(EBUSY));
        QCOMPARE(e->reason(), EComPort::Reason::Busy);
        QVERIFY(!loader.Connected());

        // The holder is not disturbed...
        link.WriteStr("A20");
        QCOMPARE(hex(peer->readExactly(3)), hex("A20"));
        // ...and once it lets go, the other gets the line.
        link.Close();
        loader.Open();
        loader.WriteStr("ASP");
        QCOMPARE(hex(peer->readExactly(3)), hex("ASP"));
    }

    void busyWhileAnotherProcessHoldsIt() {
        PortHolder other;
        const PortHolder::Attempt held = other.hold(peer->slavePath());
        QVERIFY2(held.opened, qPrintable(held.raw));

        TComPort port;
        port.SetPort(peer->slavePath());
        auto e = expectFailure([&] { port.Open(); });
        QVERIFY(e);
        QCOMPARE(QString::fromStdString(e->what()),
                 QString("Unable to open com port (win error code: %1)").arg(EBUSY));
        QCOMPARE(e->reason(), EComPort::Reason::Busy);

        other.release();
        port.Open();
        QVERIFY(port.Connected());
    }

    void anotherProcessFindsItBusy() {
        TComPort port;
        port.SetPort(peer->slavePath());
        port.Open();
        const PortHolder::Attempt attempt = PortHolder::tryOpen(peer->slavePath());
        QVERIFY2(!attempt.opened, qPrintable(attempt.raw));
        QCOMPARE(attempt.reason, QString("Busy"));
        QCOMPARE(attempt.message,
                 QString("Unable to open com port (win error code: %1)").arg(EBUSY));
        port.Close();
        const PortHolder::Attempt after = PortHolder::tryOpen(peer->slavePath());
        QVERIFY2(after.opened, qPrintable(after.raw));
    }

    void busyUnderAnotherProgramsLockFile() {
        // A program that keeps to the lock-file convention (here plain
        // QSerialPort) and takes no lock on the device itself.
        QSerialPort other;
        other.setPortName(peer->slavePath());
        QVERIFY2(other.open(QIODevice::ReadWrite), qPrintable(other.errorString()));
        TComPort port;
        port.SetPort(peer->slavePath());
        auto e = expectFailure([&] { port.Open(); });
        QVERIFY(e);
        QCOMPARE(QString::fromStdString(e->what()),
                 QString("Unable to open com port (win error code: %1)").arg(EBUSY));
        QCOMPARE(e->reason(), EComPort::Reason::Busy);
        QVERIFY(!port.Connected());
        other.close();
        port.Open();
        QVERIFY(port.Connected());
    }

    void accessDenied() {
        if (::geteuid() != 0) QSKIP("needs root to make a device that another user may not open");
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody) QSKIP("no user 'nobody' on this machine to open the port as");
        if (!canExecuteAs(PortHolder::program(), nobody))
            QSKIP("user 'nobody' cannot run port-holder from the build directory");
        const QByteArray slave = QFile::encodeName(peer->slavePath());
        QCOMPARE(::chmod(slave.constData(), 0), 0);
        const PortHolder::Attempt attempt = PortHolder::tryOpen(peer->slavePath(), "nobody");
        QVERIFY2(!attempt.opened, qPrintable(attempt.raw));
        QCOMPARE(attempt.reason, QString("AccessDenied"));
        QCOMPARE(attempt.message,
                 QString("Unable to open com port (win error code: %1)").arg(EACCES));
        QCOMPARE(attempt.code, EACCES);
    }

    void setPortOnOpenPortReopens() {
        PtyPeer second;
        TComPort port;
        port.SetPort(peer->slavePath());
        port.Open();
        port.SetPort(second.slavePath());
        QVERIFY(port.Connected());
        QCOMPARE(port.Port(), second.slavePath());
        port.WriteStr("A20");
        QCOMPARE(hex(second.readExactly(3)), hex("A20"));
        QCOMPARE(hex(peer->readAvailable()), QString());
        // The first device is free again.
        TComPort other;
        other.SetPort(peer->slavePath());
        other.Open();
        QVERIFY(other.Connected());
    }

    void setPortOnOpenPortToMissingDeviceLeavesItClosed() {
        TComPort port;
        port.SetPort(peer->slavePath());
        port.Open();
        QVERIFY(expectFailure([&] { port.SetPort("/dev/no-such-serial-port"); }));
        QVERIFY(!port.Connected());
        QCOMPARE(port.Port(), QString("/dev/no-such-serial-port"));
    }

    void lineDropsWhileOpen() {
        TComPort port;
        port.SetPort(peer->slavePath());
        port.Open();
        auto* serial = port.findChild<QSerialPort*>();
        QVERIFY(serial);
        int errors = 0;
        connect(serial, &QSerialPort::errorOccurred, this,
                [&](QSerialPort::SerialPortError e) { errors += e != QSerialPort::NoError; });
        QSignalSpy lost(&port, &TCustomComPort::LineLost);

        peer->closeMaster();
        QTRY_COMPARE(lost.count(), 1);
        QCOMPARE(lost.at(0).at(0).toString(), peer->slavePath());
        QVERIFY(!port.Connected());
        const int errorsAtClose = errors;
        // No busy loop after the loss: the event loop stays quiet.
        QTest::qWait(300);
        QCOMPARE(lost.count(), 1);
        QCOMPARE(errors, errorsAtClose);
        QVERIFY2(errors <= 3, qPrintable(QString("%1 errors before the port closed").arg(errors)));
        auto w = expectFailure([&] { port.WriteStr("A20"); });
        QVERIFY(w);
        QCOMPARE(w->reason(), EComPort::Reason::NotOpen);
    }

    void writeToDroppedLineFails() {
        TComPort port;
        port.SetPort(peer->slavePath());
        port.Open();
        QSignalSpy lost(&port, &TCustomComPort::LineLost);
        peer->closeMaster();
        // The event loop has not run: the port does not know yet, the write
        // finds out.
        QVERIFY(port.Connected());
        auto e = expectFailure([&] { port.WriteStr("A20"); });
        QVERIFY(e);
        QCOMPARE(QString::fromStdString(e->what()),
                 QString("WriteFile function failed (win error code: %1)").arg(EIO));
        QCOMPARE(e->reason(), EComPort::Reason::Io);
        QTRY_COMPARE(lost.count(), 1);
        QVERIFY(!port.Connected());
    }

    void writeThatCannotLeaveTimesOut() {
        // The controller takes nothing: fill the line towards it from our own
        // side of the device until it is full, then write one byte more.
        TComPort port;
        port.SetPort(peer->slavePath());
        port.Open();
        QVERIFY(peer->fillLineTowardsPeer());
        auto e = expectFailure([&] { port.WriteStr("A"); }); // gives up after 1100 ms
        QVERIFY(e);
        QCOMPARE(QString::fromStdString(e->what()),
                 QString("WriteFile function failed (win error code: %1)").arg(ETIMEDOUT));
        QCOMPARE(e->reason(), EComPort::Reason::Io);
        QVERIFY(port.Connected());
        // The byte that did not leave is dropped: it does not follow later.
        QByteArray drained;
        for (QByteArray more = peer->readAvailable(); !more.isEmpty();
             more = peer->readAvailable()) {
            drained += more;
            QTest::qWait(20);
        }
        QVERIFY(!drained.isEmpty());
        QVERIFY2(!drained.contains('A'), "the failed write went out after all");
        // The line works again.
        port.WriteStr("B");
        QCOMPARE(hex(peer->readExactly(1)), hex("B"));
    }

    void writeThatCannotLeaveTimesOutWhileTheInputQueueIsFull() {
        // Both ways jammed: the controller floods us and takes nothing. The
        // write gives up as any write that cannot leave does.
        TComPort port;
        port.SetPort(peer->slavePath());
        port.Open();
        QVERIFY(peer->fillLineTowardsPeer());
        QVERIFY(peer->write(QByteArray(3000, 'x')));
        QTRY_COMPARE(port.InputCount(), TCustomComPort::kInputQueueSize);
        auto e = expectFailure([&] { port.WriteStr("A"); });
        QVERIFY(e);
        QCOMPARE(QString::fromStdString(e->what()),
                 QString("WriteFile function failed (win error code: %1)").arg(ETIMEDOUT));
        QCOMPARE(e->reason(), EComPort::Reason::Io);
        QVERIFY(port.Connected());
        QCOMPARE(port.InputCount(), TCustomComPort::kInputQueueSize); // the input is kept
    }

    void lineThatReportsAHangUpFailsTheWriteAtOnce() {
        // Both ways jammed, as above, and then the device answers the wait for
        // room with a hang-up and no room: the write fails as one that cannot
        // succeed, it does not sit out its time.
        TComPort port;
        port.SetPort(peer->slavePath());
        port.Open();
        QVERIFY(peer->fillLineTowardsPeer());
        QVERIFY(peer->write(QByteArray(3000, 'x')));
        QTRY_COMPARE(port.InputCount(), TCustomComPort::kInputQueueSize);
        QVERIFY(makeClaimReportHangUp());
        auto e = expectFailure([&] { port.WriteStr("A"); });
        QVERIFY(e);
        QCOMPARE(e->reason(), EComPort::Reason::Io);
        QVERIFY2(e->code() != ETIMEDOUT, e->what());
        QVERIFY2(QString::fromStdString(e->what()).startsWith("WriteFile function failed"), e->what());
    }

    // A write that could not leave is told as it fails, so that a listener
    // hears of it where a command swallows the failure; a write that leaves,
    // or one on a closed port, tells nothing.
    void writeFailureIsSignalled() {
        TComPort port;
        port.SetPort(peer->slavePath());
        QSignalSpy failed(&port, &TCustomComPort::WriteFailed);
        QVERIFY(expectFailure([&] { port.WriteStr("A"); })); // not open
        QCOMPARE(failed.count(), 0);
        port.Open();
        port.WriteStr("A");
        QCOMPARE(failed.count(), 0);
        QVERIFY(peer->fillLineTowardsPeer());
        QVERIFY(expectFailure([&] { port.WriteStr("B"); }));
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), peer->slavePath());
    }

    // The byte trace tells a write that timed out from one that failed.
    void timedOutWriteIsTraced() {
        QTemporaryDir dir;
        const QString trace = dir.filePath(QStringLiteral("line.trace"));
        QString error;
        QVERIFY2(StartByteTrace(trace, &error), qPrintable(error));
        TComPort port;
        port.SetPort(peer->slavePath());
        port.Open();
        QVERIFY(peer->fillLineTowardsPeer());
        QVERIFY(expectFailure([&] { port.WriteStr("A"); }));
        StopByteTrace();
        QFile f(trace);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        QVERIFY(lines.size() >= 4);
        const QByteArray name = peer->slavePath().toUtf8();
        QVERIFY2(lines[2].endsWith(name + "\t>>\t41\tA"), lines[2].constData());
        QVERIFY2(lines[3].contains(name + "\t--\twrite time-out, input/output error: WriteFile function failed"),
                 lines[3].constData());
    }

    void availablePortsAreDevicesThatExist() {
        const QStringList names = AvailableSystemPorts();
        QCOMPARE(names.size(), QSet<QString>(names.begin(), names.end()).size());
        for (const QString& name : names)
            QVERIFY2(QFile::exists(name), qPrintable(name));
    }

private:
    // Puts, under the port's own claim on the device, the read end of a pipe
    // whose writer is gone: waiting on it for room to write reports a hang-up
    // and never room, as a line that has failed does. The claim is the
    // descriptor of the device that holds the exclusive lock (QSerialPort's
    // and the peer's own are other opens of it, which the lock refuses).
    bool makeClaimReportHangUp() {
        const QString device = QFileInfo(peer->slavePath()).canonicalFilePath();
        const QFileInfoList fds = QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot);
        for (const QFileInfo& entry : fds) {
            const int fd = entry.fileName().toInt();
            if (fd == peer->slaveFd() || entry.symLinkTarget() != device) continue;
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) continue;
            int ends[2];
            if (::pipe(ends) != 0) return false;
            ::close(ends[1]);
            const bool swapped = ::dup2(ends[0], fd) == fd;
            ::close(ends[0]);
            return swapped;
        }
        return false;
    }

    static QByteArray allBytes() {
        QByteArray bytes;
        for (int i = 0; i < 256; ++i)
            bytes.append(char(i));
        return bytes;
    }

    // Every folder on the way to the program must let others through.
    static bool canExecuteAs(const QString& program, const passwd* user) {
        Q_UNUSED(user);
        QString path = program;
        while (!path.isEmpty() && path != "/") {
            struct stat info {};
            if (::stat(QFile::encodeName(path).constData(), &info) != 0) return false;
            if (!(info.st_mode & S_IXOTH)) return false;
            path = path.left(path.lastIndexOf('/'));
        }
        return true;
    }

    std::unique_ptr<PtyPeer> peer;
};

QTEST_GUILESS_MAIN(TestComPortLine)
#include "tst_comport_line.moc"

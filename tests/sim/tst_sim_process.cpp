// The turnstile-sim program itself: started as a process, its pseudo-terminal
// opened by the test, its prompt driven through a pipe.
#include "firmware_maker.h"
#include "sim_test_support.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {
// Generous bound for a reply that normally comes within milliseconds; it only
// keeps a broken build from hanging the test run.
constexpr int kPatienceMs = 10'000;

class SimProcess {
public:
    ~SimProcess() {
        ClosePty();
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(kPatienceMs);
        }
    }

    // Starts the simulator and reads the line it names on its first line.
    bool Start(const QStringList& args) {
        process.setProgram(QStringLiteral(TURNSTILE_SIM_PATH));
        process.setArguments(args);
        process.start();
        if (!process.waitForStarted(kPatienceMs)) return false;
        path = NextLinePath();
        return !path.isEmpty();
    }

    // Waits for a stdout line naming a line ("turnstile-sim: /dev/...").
    QString NextLinePath() {
        const QDeadlineTimer deadline(kPatienceMs);
        while (!deadline.hasExpired()) {
            while (process.canReadLine()) {
                const QString line = QString::fromUtf8(process.readLine()).trimmed();
                firstLines << line;
                if (line.startsWith("turnstile-sim: /dev/")) return line.mid(15);
            }
            if (process.state() == QProcess::NotRunning) break;
            process.waitForReadyRead(100);
        }
        return {};
    }

    bool OpenPty(const QString& name) {
        fd = ::open(QFile::encodeName(name).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) return false;
        termios t{};
        tcgetattr(fd, &t);
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
        return true;
    }

    void ClosePty() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }

    void Write(const QByteArray& bytes) {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.constData() + done, bytes.size() - done);
            if (n > 0)
                done += n;
            else if (errno == EAGAIN)
                WaitFd(POLLOUT, 100);
            else
                return;
        }
    }

    // Reads until `count` bytes have come, or until the patience runs out.
    QByteArray Read(qsizetype count) {
        QByteArray got;
        const QDeadlineTimer deadline(kPatienceMs);
        while (got.size() < count && !deadline.hasExpired()) {
            if (!WaitFd(POLLIN, 100)) continue;
            char buffer[512];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) got.append(buffer, n);
            else if (n < 0 && errno != EAGAIN) break;
        }
        return got;
    }

    bool WaitFd(short events, int ms) {
        pollfd p{fd, events, 0};
        return ::poll(&p, 1, ms) > 0;
    }

    void Type(const QByteArray& line) {
        process.write(line);
        process.waitForBytesWritten(kPatienceMs);
    }

    bool Ended() {
        return process.waitForFinished(kPatienceMs) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }

    QProcess process;
    QString path;
    QStringList firstLines;
    int fd = -1;
};

} // namespace

class TestSimProcess : public QObject {
    Q_OBJECT
private slots:
    void answersAPollAndQuits();
    void takesCommandsThroughAPipe();
    void runsOnAfterItsInputEnds();
    void exitAfterEndsItByItself();
    void linkPointsAtTheLine();
    void loadsFirmwareAndSavesTheImage();
    void dropsAndReopensTheLine();
    void paceNeverOutrunsTheLine();
};

void TestSimProcess::answersAPollAndQuits() {
    SimProcess sim;
    QVERIFY2(sim.Start({"--no-link"}), qPrintable(sim.firstLines.join('\n')));
    QVERIFY(sim.firstLines.first().startsWith("turnstile-sim: /dev/"));
    QVERIFY2(sim.OpenPty(sim.path), qPrintable(sim.path));
    sim.Write("TUR");
    COMPARE_BYTES(sim.Read(5), QByteArray("NIKET"), QByteArray("TUR"));
    sim.Type("quit\n");
    QVERIFY(sim.Ended());
}

void TestSimProcess::takesCommandsThroughAPipe() {
    SimProcess sim;
    QVERIFY(sim.Start({"--no-link"}));
    QVERIFY(sim.OpenPty(sim.path));
    sim.Type("report PXD1\n");
    COMPARE_BYTES(sim.Read(4), QByteArray("PXD1"), QByteArray("report PXD1"));
    sim.Type("card 2 123456 300 0\n");
    const QByteArray card = sim.Read(2 + 2 + 24);
    QVERIFY2(card.startsWith("D1O1POS2"), qPrintable(Hex(card)));
    QCOMPARE(card.size(), 28);
    QCOMPARE(card.right(4), QByteArray("\x40\xE2\x01\x00", 4)); // 123456, least significant byte first
    sim.Type("quit\n");
    QVERIFY(sim.Ended());
}

void TestSimProcess::runsOnAfterItsInputEnds() {
    SimProcess sim;
    QVERIFY(sim.Start({"--no-link"}));
    QVERIFY(sim.OpenPty(sim.path));
    sim.process.closeWriteChannel();
    sim.Write("TUR");
    COMPARE_BYTES(sim.Read(5), QByteArray("NIKET"), QByteArray("TUR"));
    QCOMPARE(sim.process.state(), QProcess::Running);
    sim.process.terminate(); // SIGTERM: a clean end
    QVERIFY(sim.Ended());
}

void TestSimProcess::exitAfterEndsItByItself() {
    SimProcess sim;
    QVERIFY(sim.Start({"--no-link", "--exit-after", "0.2"}));
    sim.process.closeWriteChannel();
    QVERIFY(sim.Ended());
}

void TestSimProcess::linkPointsAtTheLine() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath("turnstile-sim");
    SimProcess sim;
    QVERIFY(sim.Start({"--link", link}));
    QCOMPARE(QFileInfo(link).symLinkTarget(), sim.path);
    QVERIFY(sim.OpenPty(link));
    sim.Write("AVR");
    COMPARE_BYTES(sim.Read(4), QByteArray("V1.0"), QByteArray("AVR"));
    sim.Type("quit\n");
    QVERIFY(sim.Ended());
    QVERIFY(!QFileInfo::exists(link) && !QFileInfo(link).isSymLink());
}

void TestSimProcess::loadsFirmwareAndSavesTheImage() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString image = dir.filePath("received.txt");
    SimProcess sim;
    QVERIFY(sim.Start({"--no-link", "--quiet", "--save-image", image}));
    QVERIFY(sim.OpenPty(sim.path));
    sim.Write("ASP");
    COMPARE_BYTES(sim.Read(3), QByteArray("SPM"), QByteArray("ASP"));
    constexpr int kBlocks = 8;
    for (int i = 0; i < kBlocks; ++i) {
        const ByteString line = MakeFirmwareBlock(i, kBlocks, 1);
        sim.Write(HeadMessage(line));
        COMPARE_BYTES(sim.Read(2), QByteArray("OK"), HeadMessage(line));
        const QByteArray data = CheckMessage(line) + DataMessage(line);
        sim.Write(data);
        COMPARE_BYTES(sim.Read(2), QByteArray("OW"), data.left(8));
    }
    sim.Write("SPE");
    COMPARE_BYTES(sim.Read(3), QByteArray("APL"), QByteArray("SPE"));
    QFile file(image);
    QVERIFY(file.open(QIODevice::ReadOnly)); // written before APL went out
    QCOMPARE(S(file.readAll()), MakeFirmwareText(kBlocks, 1));
    sim.Write("TUR");
    COMPARE_BYTES(sim.Read(5), QByteArray("NIKET"), QByteArray("TUR"));
    sim.Type("quit\n");
    QVERIFY(sim.Ended());
}

void TestSimProcess::dropsAndReopensTheLine() {
    SimProcess sim;
    QVERIFY(sim.Start({"--no-link"}));
    QVERIFY(sim.OpenPty(sim.path));
    sim.Type("drop\n");
    // The test's end of the line sees the hang-up.
    QVERIFY(sim.WaitFd(POLLIN, kPatienceMs));
    char c;
    QVERIFY(::read(sim.fd, &c, 1) <= 0);
    sim.ClosePty();

    sim.Type("reopen\n");
    const QString again = sim.NextLinePath();
    QVERIFY2(!again.isEmpty(), qPrintable(sim.firstLines.join('\n')));
    QVERIFY(sim.OpenPty(again));
    sim.Write("TUR");
    COMPARE_BYTES(sim.Read(5), QByteArray("NIKET"), QByteArray("TUR"));
    sim.Type("quit\n");
    QVERIFY(sim.Ended());
}

QTEST_GUILESS_MAIN(TestSimProcess)
#include "tst_sim_process.moc"

// --pace sends in chunks, yet never faster than 9600 baud: however the reads
// fall, no more bytes come after the first read than the line could carry
// since (1.04 ms a byte), give or take two chunks (10 ms each: where the
// first read fell within a chunk, and the bytes under way). A line 10 %
// too fast would be 140 bytes ahead by the end.
void TestSimProcess::paceNeverOutrunsTheLine() {
    SimProcess sim;
    QVERIFY(sim.Start({"--no-link", "--pace", "--quiet"}));
    QVERIFY(sim.OpenPty(sim.path));
    sim.Type("noise 4000\n"); // about 4 s of the line, more than is read
    constexpr double kByteMs = 10.0 * 1000.0 / 9600.0;
    constexpr double kSlackBytes = 2 * 10.0 / kByteMs + 2;
    QElapsedTimer clock;
    qint64 received = 0; // since the first read: what stood in the line before it tells nothing
    qint64 firstNs = -1;
    int reads = 0;
    const QDeadlineTimer deadline(1500);
    clock.start();
    while (!deadline.hasExpired()) {
        if (!sim.WaitFd(POLLIN, 50)) continue;
        char buffer[4096];
        const ssize_t n = ::read(sim.fd, buffer, sizeof buffer);
        const qint64 nowNs = clock.nsecsElapsed();
        if (n <= 0) continue;
        if (firstNs < 0)
            firstNs = nowNs;
        else
            received += n;
        ++reads;
        const double lineBytes = double(nowNs - firstNs) / 1e6 / kByteMs;
        QVERIFY2(double(received) <= lineBytes + kSlackBytes,
                 qPrintable(QStringLiteral("%1 bytes after %2 ms; the line carries %3")
                                .arg(received)
                                .arg(double(nowNs - firstNs) / 1e6)
                                .arg(lineBytes)));
    }
    // There was a stream to measure.
    QVERIFY2(received > 200, qPrintable(QString::number(received)));
    QVERIFY(reads > 1);
}

// Faults, end to end: the real window (offscreen) against the turnstile-sim
// program on a pseudo-terminal. For every fault the window must not crash,
// hang or spin, must tell the operator what happened, and must be usable
// again afterwards without a restart.
//
// Spinning is measured, not timed: this process's CPU time over about a
// second of wall time while the fault lasts must stay a small share of it.
// The link's idle timer, the poll's answer timer and the loader's watchdog
// run for real here; the waits for them are bounded and event-driven.
#include "window_fixture.h"

#include "crc16.h"
#include "key_file.h"
#include "port_holder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <grp.h>
#include <iostream>
#include <pwd.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bound for things that normally take milliseconds; only keeps a broken
// build from hanging the run.
constexpr int kPatienceMs = 10000;
// A fault must leave this process idle: CPU time below this share of wall time.
constexpr double kMaxCpuShare = 0.30;

const QString kPresent = QStringLiteral("Турникет присутствует :)");
const QString kNoAnswer = QStringLiteral("Турникет не отзывается :-(");
const QString kCannotOpen = QStringLiteral("Не могу открыть порт!");
const QString kFinished = QStringLiteral("Loading is finished!!!!");
const QString kDemoSettings = QStringLiteral(DEMO_DIR "/turnstile-console.ini");

QString brokenOff(int confirmed, int blocks) {
    return QStringLiteral("Загрузка прервана: подтверждено блоков %1 из %2").arg(confirmed).arg(blocks);
}

QString lineLost(const QString& port) {
    return QStringLiteral("Порт %1 отключен").arg(port);
}

double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs the event loop for about `ms` and returns the share of that wall time
// this process spent on the CPU.
double cpuShareWhileWaiting(int ms = 1000) {
    QElapsedTimer wall;
    wall.start();
    const double before = cpuSeconds();
    QTest::qWait(ms);
    return (cpuSeconds() - before) / (double(wall.nsecsElapsed()) / 1e9);
}

#define VERIFY_IDLE(share)                                                                         \
    do {                                                                                           \
        const double share_ = (share);                                                             \
        QVERIFY2(share_ < kMaxCpuShare,                                                            \
                 qPrintable(QStringLiteral("CPU time %1% of wall time while the fault lasts")      \
                                .arg(share_ * 100, 0, 'f', 1)));                                   \
    } while (0)

// The turnstile-sim program, its prompt on standard input, its log on
// standard output.
class Simulator {
public:
    ~Simulator() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.write("quit\n");
        process_.closeWriteChannel();
        if (!process_.waitForFinished(3000)) {
            process_.kill();
            process_.waitForFinished(3000);
        }
    }

    // Starts it with a symlink to its line at `link`; true once it names its line.
    bool start(const QString& link, const QStringList& extra) {
        process_.setProgram(QStringLiteral(TURNSTILE_SIM_PATH));
        process_.setArguments(QStringList{QStringLiteral("--link"), link} + extra);
        process_.start();
        if (!process_.waitForStarted(kPatienceMs)) return false;
        return !waitForLinePath().isEmpty();
    }

    // Waits for the next "turnstile-sim: /dev/..." line: the line it offers
    // now (at start and after "reopen").
    QString waitForLinePath() {
        const QString line = waitFor(
            [](const QString& l) { return l.startsWith(QLatin1String("turnstile-sim: /dev/")); });
        if (!line.isEmpty()) path = line.mid(15);
        return line.isEmpty() ? QString() : path;
    }

    void type(const QString& command) {
        process_.write(command.toUtf8() + '\n');
        process_.waitForBytesWritten(kPatienceMs);
    }

    // Types a command and waits for its reply, so that it has taken effect
    // before the window sends anything more.
    bool run(const QString& command, const QString& reply) {
        type(command);
        return !waitFor([&](const QString& l) { return l.contains(reply); }).isEmpty();
    }

    // Runs the event loop until an output line not seen by an earlier wait
    // passes the test; returns it, or an empty string after kPatienceMs.
    QString waitFor(const std::function<bool(const QString&)>& test, int timeoutMs = kPatienceMs) {
        QString found;
        (void)QTest::qWaitFor(
            [&] {
                readLines();
                for (; scanned_ < output.size(); ++scanned_) {
                    if (test(output[scanned_])) {
                        found = output[scanned_++];
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return found;
    }

    // Output lines so far that contain `text`.
    int count(const QString& text) {
        readLines();
        int n = 0;
        for (const QString& l : output) n += l.contains(text) ? 1 : 0;
        return n;
    }

    // The answer of the "status" prompt command; empty if none came.
    QString status() {
        type(QStringLiteral("status"));
        const qsizetype from = output.size();
        if (waitFor([](const QString& l) { return l.startsWith("stray bytes dropped"); }).isEmpty())
            return {};
        return output.mid(from).join(QLatin1Char('\n'));
    }

    // Takes in what it has printed so far.
    void readLines() {
        while (process_.canReadLine()) output << QString::fromUtf8(process_.readLine()).trimmed();
    }

    QString path; // the pseudo-terminal it offers now
    QStringList output;

private:

    QProcess process_;
    qsizetype scanned_ = 0;
};

// The window, the simulator, and the symlink the window opens by name.
struct FaultFixture : WindowFixture {
    QTemporaryDir dir;
    Simulator sim;
    QString port;

    // A failure shows both sides: the window's log and the simulator's.
    ~FaultFixture() {
        if (!QTest::currentTestFailed()) return;
        qInfo("window log:\n  %s", qPrintable(form->LogLines().join(QStringLiteral("\n  "))));
        sim.readLines();
        qInfo("simulator:\n  %s", qPrintable(sim.output.join(QStringLiteral("\n  "))));
    }

    bool startSim(const QStringList& extra = {}) {
        port = dir.filePath(QStringLiteral("turnstile"));
        return sim.start(port, extra);
    }

    void connectToSim() {
        form->ComboBox1->setEditText(port);
        form->Button2->click();
    }

    bool waitForLogLine(const QString& line, int timeoutMs = kPatienceMs) {
        return QTest::qWaitFor([&] { return form->LogLines().contains(line); }, timeoutMs);
    }

    // "Опросить турникет" and its answer: true when the controller answered.
    bool pollAnswered() {
        const int before = int(form->LogLines().size());
        form->Button13->click();
        if (!QTest::qWaitFor([&] { return form->LogLines().size() > before; }, kPatienceMs))
            return false;
        return form->LogLines().mid(before).contains(kPresent);
    }

    QString writeFile(const QString& name, const QByteArray& content) {
        const QString path = dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // Chooses the image with the strip's "Выбрать".
    void chooseImage(const QString& path) {
        firmwareFile = path;
        form->Button15->click();
    }

    // The loading has ended by the watchdog and the controls are back.
    bool waitForLoadingEnd(int timeoutMs = kPatienceMs) {
        return QTest::qWaitFor(
            [&] { return !form->Loader->Running() && form->Button16->isEnabled(); }, timeoutMs);
    }
};

void verifyConnectedLook(TForm1& f) {
    QVERIFY(!f.Button2->isVisibleTo(&f));
    QVERIFY(!f.ComboBox1->isVisibleTo(&f));
    QVERIFY(f.ClosPortBut->isVisibleTo(&f));
    for (QWidget* w : f.ConnectedSet()) QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
}

void verifyDisconnectedLook(TForm1& f) {
    QVERIFY(f.Button2->isVisibleTo(&f));
    QVERIFY(f.ComboBox1->isVisibleTo(&f));
    QVERIFY(!f.ClosPortBut->isVisibleTo(&f));
    for (QWidget* w : f.ConnectedSet()) QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
}

// An image of `blocks` lines of 536 hex digits, each block's data check the
// CRC-16 of its data (low byte first), as the boot loader checks it; `salt`
// makes images differ.
QByteArray imageText(int blocks, int salt) {
    QByteArray text;
    for (int b = 0; b < blocks; ++b) {
        QByteArray line;
        for (int pos = 0; pos < 266; ++pos) line += char((b * 131 + pos * 7 + salt * 29) & 0xFF);
        const std::uint16_t check =
            Crc16(reinterpret_cast<const std::uint8_t*>(line.constData()) + 10, 256);
        line += char(check & 0xFF);
        line += char(check >> 8);
        text += line.toHex().toUpper() + "\r\n";
    }
    return text;
}

// The same image as the simulator writes what it programmed: LF line ends.
QByteArray programmedText(const QByteArray& image) {
    QByteArray text = image;
    text.replace("\r\n", "\n");
    return text.toUpper();
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

KeySettings demoKeySettings() {
    return LoadKeySettings(kDemoSettings.toStdString()).settings;
}

QByteArray keyFileFor(const MifareKey& key, std::uint32_t n1 = 0x01234567, std::uint32_t n2 = 0x89ABCDEF) {
    const KeyFileBytes bytes = MakeKeyFile(n1, n2, key, demoKeySettings());
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

QString heldKeyText(const MifareKey& key) {
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(key.data()), 6).toHex().toUpper());
}

// What the simulator logs for a key write: the key's CRC-16, high byte first.
QString fingerprint(const MifareKey& key) {
    const std::uint16_t code = Crc16(key.data(), 6);
    return QStringLiteral("%1").arg(code, 4, 16, QLatin1Char('0')).toUpper();
}

// ---- The window run as another user, in a child process of this test ----
//
//   tst_window_faults --open-as USER PORT
//
// Drops to USER (when started as root), presses "Выбрать" on PORT and prints
// what the operator saw; then waits for a line on standard input, presses
// "Выбрать" again and, once connected, "Опросить турникет".

constexpr char kChildSwitch[] = "--open-as";

QString oneLine(QString text) {
    return text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
}

bool becomeUser(const char* name) {
    const passwd* user = ::getpwnam(name);
    return user && ::setgroups(0, nullptr) == 0 && ::setgid(user->pw_gid) == 0 &&
           ::setuid(user->pw_uid) == 0 && ::geteuid() != 0;
}

int runOpenAs(int argc, char** argv) {
    const char* user = argv[2];
    const QString port = QString::fromLocal8Bit(argv[3]);
    if (::geteuid() == 0 && !becomeUser(user)) {
        std::printf("skip cannot become %s\n", user);
        return 0;
    }
    TApplication app(argc, argv);
    QList<ShownMessage> messages;
    QStringList errors;
    ConsoleDialogs d;
    d.message = [&](const QString& t, const QString& detail) { messages.append({t, detail}); };
    d.handleException = [&](std::exception_ptr e) { errors << ExceptionText(e); };
    d.systemPorts = [] { return QStringList{}; };
    app.ShowException = [&](const QString& m) { errors << m; };
    TForm1 form(d);
    auto press = [&] {
        messages.clear();
        form.ComboBox1->setEditText(port);
        form.Button2->click();
        for (const ShownMessage& m : messages)
            std::printf("message\t%s\t%s\n", qPrintable(oneLine(m.text)), qPrintable(oneLine(m.detail)));
        std::printf("connected %d closebutton %d\n", form.Turniket1->Connected() ? 1 : 0,
                    form.ClosPortBut->isVisibleTo(&form) ? 1 : 0);
    };
    press();
    std::printf("ready\n");
    std::fflush(stdout);
    std::string go;
    if (!std::getline(std::cin, go)) return 0;
    press();
    if (form.Turniket1->Connected()) {
        form.Button13->click();
        if (!QTest::qWaitFor([&] { return !form.LogLines().isEmpty(); }, kPatienceMs))
            std::printf("no answer to the poll\n");
        for (const QString& l : form.LogLines()) std::printf("log\t%s\n", qPrintable(l));
    }
    for (const QString& e : errors) std::printf("error\t%s\n", qPrintable(oneLine(e)));
    std::printf("done\n");
    return 0;
}

} // namespace

class WindowFaultsTest : public QObject {
    Q_OBJECT
private slots:
    // ---- The line ----

    void lineDroppedMidSessionIsSaidAndReconnectWorks() {
        FaultFixture fx;
        QVERIFY(fx.startSim());
        fx.connectToSim();
        QVERIFY(fx.form->Turniket1->Connected());
        QVERIFY(fx.pollAnswered());

        fx.sim.type(QStringLiteral("drop"));
        QVERIFY(fx.waitForLogLine(lineLost(fx.port)));
        QVERIFY(!fx.form->Turniket1->Connected());
        verifyDisconnectedLook(*fx.form);
        VERIFY_IDLE(cpuShareWhileWaiting());
        QCOMPARE(fx.form->LogLines().count(lineLost(fx.port)), 1); // said once
        QVERIFY(fx.messages.isEmpty());
        QVERIFY(fx.errors.isEmpty());

        // The line comes back (under the same name): "Выбрать" and the
        // controller answers.
        fx.sim.type(QStringLiteral("reopen"));
        QVERIFY(!fx.sim.waitForLinePath().isEmpty());
        fx.connectToSim();
        QVERIFY(fx.messages.isEmpty());
        verifyConnectedLook(*fx.form);
        QVERIFY(fx.pollAnswered());
    }

    void lineDroppedMidLoading_data() {
        QTest::addColumn<bool>("backBeforeWatchdog");
        QTest::newRow("line back before the watchdog") << true;
        QTest::newRow("line still gone at the watchdog") << false;
    }
    void lineDroppedMidLoading() {
        QFETCH(bool, backBeforeWatchdog);
        FaultFixture fx;
        // The boot loader takes 1200 ms per block: the drop lands between two
        // blocks, well inside the watchdog's 2000 ms.
        QVERIFY(fx.startSim({QStringLiteral("--program-delay"), QStringLiteral("1200")}));
        fx.connectToSim();
        fx.chooseImage(fx.writeFile(QStringLiteral("image.txt"), imageText(4, 1)));
        fx.form->Button16->click();
        QVERIFY(fx.waitForLogLine(QStringLiteral("Loading is 25%")));

        fx.sim.type(QStringLiteral("drop"));
        QVERIFY(fx.waitForLogLine(lineLost(fx.port)));
        QVERIFY(!fx.form->Loader->PortOpen());
        if (backBeforeWatchdog) {
            // The controller leaves its boot loader, and its line comes back.
            QVERIFY(fx.sim.run(QStringLiteral("restart"), QStringLiteral("controller running")));
            fx.sim.type(QStringLiteral("reopen"));
            QVERIFY(!fx.sim.waitForLinePath().isEmpty());
        } else {
            // The device is gone, name and all (an adapter pulled out). The
            // simulator takes its link away with its line; make sure.
            if (QFileInfo(fx.port).isSymLink())
                QVERIFY2(::unlink(QFile::encodeName(fx.port).constData()) == 0, std::strerror(errno));
            QVERIFY(!QFileInfo(fx.port).isSymLink());
        }
        VERIFY_IDLE(cpuShareWhileWaiting());

        QVERIFY(fx.waitForLoadingEnd());
        const QStringList log = fx.form->LogLines();
        const int confirmed = int(log.filter(QStringLiteral("Loading is ")).size());
        QVERIFY2(confirmed >= 1 && confirmed < 4, qPrintable(log.join(" | ")));
        QCOMPARE(log.last(), brokenOff(confirmed, 4));
        QCOMPARE(log.count(lineLost(fx.port)), 1);
        QVERIFY(!log.contains(kFinished));
        QVERIFY(fx.errors.isEmpty());

        if (backBeforeWatchdog) {
            // The watchdog hands the line back to the link by itself.
            QVERIFY(fx.messages.isEmpty());
            QVERIFY(fx.form->Turniket1->Connected());
        } else {
            // The link cannot be reopened: "!!!" and why; the window keeps its
            // connected look, and "Закрыть порт", "Выбрать" bring it back.
            QCOMPARE(fx.messages.size(), 1);
            QCOMPARE(fx.messages[0].text, QStringLiteral("!!!"));
            QVERIFY2(fx.messages[0].detail.contains(QStringLiteral("не найден")),
                     qPrintable(fx.messages[0].detail));
            QVERIFY(!fx.form->Turniket1->Connected());
            QVERIFY(fx.form->ClosPortBut->isVisibleTo(fx.form.get()));
            VERIFY_IDLE(cpuShareWhileWaiting());
            QVERIFY(fx.sim.run(QStringLiteral("restart"), QStringLiteral("controller running")));
            fx.sim.type(QStringLiteral("reopen"));
            QVERIFY(!fx.sim.waitForLinePath().isEmpty());
            fx.form->ClosPortBut->click();
            fx.connectToSim();
            QCOMPARE(fx.messages.size(), 1);
        }
        verifyConnectedLook(*fx.form);
        QVERIFY(fx.pollAnswered());
    }

    // A read that finds nothing waiting (the bytes were taken by the read
    // inside a write's wait) comes from QSerialPort as a read error, although
    // the line works. Found by the soak: at full line rate with cards being
    // answered the link closed itself every few minutes.
    void readErrorOnALineThatStillWorksKeepsTheLink_data() {
        QTest::addColumn<int>("error");
        QTest::newRow("ReadError") << int(QSerialPort::ReadError);
        QTest::newRow("ResourceError") << int(QSerialPort::ResourceError);
    }
    void readErrorOnALineThatStillWorksKeepsTheLink() {
        QFETCH(int, error);
        FaultFixture fx;
        QVERIFY(fx.startSim());
        fx.connectToSim();
        auto* serial = fx.form->Turniket1->findChild<QSerialPort*>();
        QVERIFY(serial);
        for (int i = 0; i < 5; ++i) {
            emit serial->errorOccurred(QSerialPort::SerialPortError(error));
            fx.sim.type(QStringLiteral("report PXD1")); // a byte in between: the line works
            QVERIFY(QTest::qWaitFor([&] { return fx.form->LogLines().size() == i + 1; }, kPatienceMs));
        }
        QVERIFY(fx.form->Turniket1->Connected());
        verifyConnectedLook(*fx.form);
        QCOMPARE(fx.form->LogLines(), QStringList(5, QStringLiteral("Осуществлен проход на ВЫХОД")));
        QVERIFY(fx.pollAnswered());
    }

    // ---- Ports that cannot be opened ----

    void portHeldByAnotherProcess() {
        FaultFixture fx;
        QVERIFY(fx.startSim());
        PortHolder holder;
        const PortHolder::Attempt held = holder.hold(fx.port);
        QVERIFY2(held.opened, qPrintable(held.raw));

        fx.connectToSim();
        QCOMPARE(fx.messages.size(), 1);
        QCOMPARE(fx.messages[0].text, kCannotOpen);
        QVERIFY2(fx.messages[0].detail.contains(QStringLiteral("Порт %1 занят другой программой.").arg(fx.port)),
                 qPrintable(fx.messages[0].detail));
        verifyDisconnectedLook(*fx.form);
        VERIFY_IDLE(cpuShareWhileWaiting());

        // The other program lets go: the next "Выбрать" connects.
        holder.release();
        fx.connectToSim();
        QCOMPARE(fx.messages.size(), 1);
        verifyConnectedLook(*fx.form);
        QVERIFY(fx.pollAnswered());
    }

    void portThatDoesNotExist() {
        FaultFixture fx;
        QVERIFY(fx.startSim());
        const QString missing = fx.dir.filePath(QStringLiteral("no-such-port"));
        fx.form->ComboBox1->setEditText(missing);
        fx.form->Button2->click();
        QCOMPARE(fx.messages.size(), 1);
        QCOMPARE(fx.messages[0].text, kCannotOpen);
        QVERIFY2(fx.messages[0].detail.contains(
                     QStringLiteral("Порт %1 не найден: такого устройства нет.").arg(missing)),
                 qPrintable(fx.messages[0].detail));
        verifyDisconnectedLook(*fx.form);
        VERIFY_IDLE(cpuShareWhileWaiting());

        fx.connectToSim();
        QCOMPARE(fx.messages.size(), 1);
        verifyConnectedLook(*fx.form);
        QVERIFY(fx.pollAnswered());
    }

    // The name as typed decides the reason shown; SIM stands for the
    // simulator's line, DIR for a folder.
    void portNamesThatLeadToNoPort_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("detail");
        QTest::newRow("empty") << ""
                               << "Порт не указан.\nUnable to open com port (win error code: 2)";
        QTest::newRow("a folder") << "DIR"
                                  << "Порт DIR не является последовательным портом.\n"
                                     "Unable to open com port (win error code: 21)";
        QTest::newRow("trailing blank")
            << "SIM "
            << "В имени порта «SIM » есть пробел или перевод строки в начале или в конце: такого "
               "устройства нет. Порт SIM без них есть.\nUnable to open com port (win error code: 2)";
    }
    void portNamesThatLeadToNoPort() {
        QFETCH(QString, name);
        QFETCH(QString, detail);
        FaultFixture fx;
        QVERIFY(fx.startSim());
        for (QString* text : {&name, &detail}) {
            text->replace(QStringLiteral("SIM"), fx.port);
            text->replace(QStringLiteral("DIR"), fx.dir.path());
        }
        fx.form->ComboBox1->setEditText(name);
        fx.form->Button2->click();
        QCOMPARE(fx.messages.size(), 1);
        QCOMPARE(fx.messages[0].text, kCannotOpen);
        QCOMPARE(fx.messages[0].detail, detail);
        verifyDisconnectedLook(*fx.form);

        fx.connectToSim();
        QCOMPARE(fx.messages.size(), 1);
        verifyConnectedLook(*fx.form);
    }

    void deviceWithoutAccessRights() {
        FaultFixture fx;
        QVERIFY(fx.startSim());
        // The pseudo-terminal itself, not the symlink in our private folder:
        // only the device's own rights may stand in the way.
        const QByteArray device = QFile::encodeName(fx.sim.path);
        QCOMPARE(::chmod(device.constData(), 0600), 0);
        const QString expectedReason =
            QStringLiteral("Нет доступа к порту %1. Пользователь должен входить в группу dialout; "
                           "после добавления в группу выйдите из системы и войдите снова.")
                .arg(fx.sim.path);

        if (::geteuid() != 0) {
            // Not root: our own device with no rights at all refuses us.
            QCOMPARE(::chmod(device.constData(), 0), 0);
            fx.form->ComboBox1->setEditText(fx.sim.path);
            fx.form->Button2->click();
            QCOMPARE(fx.messages.size(), 1);
            QCOMPARE(fx.messages[0].text, kCannotOpen);
            QVERIFY2(fx.messages[0].detail.contains(expectedReason), qPrintable(fx.messages[0].detail));
            QVERIFY(fx.messages[0].detail.contains(QStringLiteral("(win error code: 13)")));
            verifyDisconnectedLook(*fx.form);
            VERIFY_IDLE(cpuShareWhileWaiting());
            QCOMPARE(::chmod(device.constData(), 0600), 0);
            fx.form->Button2->click();
            QCOMPARE(fx.messages.size(), 1);
            QVERIFY(fx.pollAnswered());
            return;
        }

        // Root opens anything: the window runs as 'nobody' in a child process
        // against the root-owned device (mode 0600).
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QLatin1String(kChildSwitch), QStringLiteral("nobody"), fx.sim.path});
        QVERIFY(child.waitForStarted(kPatienceMs));
        QStringList seen;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         while (child.canReadLine()) seen << QString::fromUtf8(child.readLine()).trimmed();
                         return seen.contains(QStringLiteral("ready")) ||
                                (!seen.isEmpty() && seen.last().startsWith(QLatin1String("skip")));
                     },
                     kPatienceMs),
                 qPrintable(seen.join(" | ") + QString::fromUtf8(child.readAllStandardError())));
        if (seen.last().startsWith(QLatin1String("skip"))) {
            child.waitForFinished(kPatienceMs);
            QSKIP(qPrintable(QStringLiteral("this machine does not let root become nobody: ") + seen.last()));
        }
        const QStringList first = seen;
        QCOMPARE(first.filter(QStringLiteral("message\t")),
                 QStringList{QStringLiteral("message\t%1\t%2\\n%3")
                                 .arg(kCannotOpen, expectedReason,
                                      QStringLiteral("Unable to open com port (win error code: 13)"))});
        QVERIFY(first.contains(QStringLiteral("connected 0 closebutton 0")));

        // The administrator grants access; the same window connects and polls.
        QCOMPARE(::chmod(device.constData(), 0666), 0);
        child.write("again\n");
        QVERIFY(child.waitForFinished(kPatienceMs));
        seen.clear();
        while (child.canReadLine()) seen << QString::fromUtf8(child.readLine()).trimmed();
        QVERIFY2(seen.contains(QStringLiteral("connected 1 closebutton 1")), qPrintable(seen.join(" | ")));
        QVERIFY2(seen.contains(QStringLiteral("log\t") + kPresent), qPrintable(seen.join(" | ")));
        QVERIFY(seen.filter(QStringLiteral("message\t")).isEmpty());
        QVERIFY(seen.filter(QStringLiteral("error\t")).isEmpty());
        QCOMPARE(child.exitCode(), 0);
    }

    // ---- A controller that does not answer ----

    void silentControllerPollSaysItDoesNotAnswer() {
        FaultFixture fx;
        QVERIFY(fx.startSim({QStringLiteral("--silent")}));
        fx.connectToSim();
        fx.form->Button13->click();
        QVERIFY(fx.waitForLogLine(kNoAnswer));
        VERIFY_IDLE(cpuShareWhileWaiting());
        QCOMPARE(fx.form->LogLines(), QStringList{kNoAnswer}); // said once per poll
        QVERIFY(fx.errors.isEmpty());

        QVERIFY(fx.sim.run(QStringLiteral("silent off"), QStringLiteral("silent off")));
        QVERIFY(fx.pollAnswered());
    }

    void silentControllerLoadingAsksTwiceThenTheWatchdogEndsIt() {
        FaultFixture fx;
        QVERIFY(fx.startSim({QStringLiteral("--silent")}));
        fx.connectToSim();
        fx.chooseImage(fx.writeFile(QStringLiteral("image.txt"), imageText(3, 2)));
        fx.form->Button16->click();
        QVERIFY(fx.form->Loader->PortOpen());
        QVERIFY(!fx.form->Turniket1->Connected());
        VERIFY_IDLE(cpuShareWhileWaiting());

        QVERIFY(fx.waitForLoadingEnd());
        QCOMPARE(fx.form->LogLines(), QStringList{brokenOff(0, 3)});
        QVERIFY(fx.form->Turniket1->Connected());
        QVERIFY(!fx.form->Loader->PortOpen());
        verifyConnectedLook(*fx.form);
        QVERIFY(fx.messages.isEmpty());
        QVERIFY(fx.errors.isEmpty());

        // The controller comes to: it answers a poll, and by then it has seen
        // every byte sent before, "ASP" exactly twice.
        QVERIFY(fx.sim.run(QStringLiteral("silent off"), QStringLiteral("silent off")));
        QVERIFY(fx.sim.run(QStringLiteral("restart"), QStringLiteral("controller running")));
        QVERIFY(fx.pollAnswered());
        QCOMPARE(fx.sim.count(QStringLiteral("<- ASP")), 2);
    }

    // ---- Noise on the line ----

    void strayBytesHideReportsUntilAQuietSecond() {
        FaultFixture fx;
        QVERIFY(fx.startSim({QStringLiteral("--pace")}));
        fx.connectToSim();
        qint64 received = 0;
        auto parse = fx.form->Turniket1->OnRxChar;
        fx.form->Turniket1->OnRxChar = [&, parse](TCustomComPort* sender, int count) {
            received += count;
            parse(sender, count);
        };
        auto waitForBytes = [&](qint64 total) {
            return QTest::qWaitFor([&] { return received >= total; }, kPatienceMs);
        };
        QSignalSpy idleTicks(fx.form->Turniket1->IdleTimer(), &QTimer::timeout);

        fx.sim.type(QStringLiteral("report PXD1"));
        QVERIFY(fx.waitForLogLine(QStringLiteral("Осуществлен проход на ВЫХОД")));
        QVERIFY(waitForBytes(4));

        // Three stray bytes, then a report: the report is hidden behind them.
        fx.sim.type(QStringLiteral("raw 00FF7A"));
        fx.sim.type(QStringLiteral("report PXD2"));
        QVERIFY(waitForBytes(4 + 7));
        QCOMPARE(fx.form->LogLines().size(), 1);
        QCOMPARE(QByteArray::fromStdString(fx.form->Turniket1->RxBuffer()).toHex(' '),
                 QByteArray("\x00\xFF\x7APXD2", 7).toHex(' '));

        // A quiet second empties the buffer; the next report is logged again.
        idleTicks.clear();
        QVERIFY(idleTicks.wait(3000));
        QVERIFY(fx.form->Turniket1->RxBuffer().empty());
        fx.sim.type(QStringLiteral("report PXD2"));
        QVERIFY(fx.waitForLogLine(QStringLiteral("Осуществлен проход на ВХОД")));
        QCOMPARE(fx.form->LogLines().size(), 2);

        // A flood of noise at the line's full rate: the window keeps up
        // without spinning and logs nothing for it.
        const int linesBefore = int(fx.form->LogLines().size());
        fx.sim.type(QStringLiteral("noise 2000"));
        VERIFY_IDLE(cpuShareWhileWaiting());
        QVERIFY(waitForBytes(4 + 7 + 4 + 2000));
        QCOMPARE(fx.form->LogLines().size(), linesBefore);

        // Reports right behind the noise may be lost; after a quiet second
        // they are logged again.
        idleTicks.clear();
        QVERIFY(idleTicks.wait(3000));
        fx.sim.type(QStringLiteral("report OPEG"));
        QVERIFY(fx.waitForLogLine(QStringLiteral("Геркон открыт")));
        fx.sim.type(QStringLiteral("report CLOG"));
        QVERIFY(fx.waitForLogLine(QStringLiteral("Геркон закрыт")));
        QVERIFY(fx.pollAnswered());
        QVERIFY(fx.errors.isEmpty());
        QVERIFY(fx.messages.isEmpty());
    }

    // ---- A boot loader that refuses a block ----

    void refusedBlockEndsTheLoadingAndTheRetryWorks_data() {
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("line");
        QTest::newRow("NC: head check wrong") << "2:NC" << "Wrong CRC Gamm!!";
        QTest::newRow("ND: data check wrong") << "2:ND" << "Wrong CRC DATA!!";
        QTest::newRow("NW: programming failed") << "2:NW" << "Error Programm Data!!";
    }
    void refusedBlockEndsTheLoadingAndTheRetryWorks() {
        QFETCH(QString, refusal);
        QFETCH(QString, line);
        FaultFixture fx;
        QVERIFY(fx.startSim({QStringLiteral("--refuse"), refusal}));
        fx.connectToSim();
        const QByteArray image = imageText(3, 3);
        fx.chooseImage(fx.writeFile(QStringLiteral("image.txt"), image));
        fx.form->Button16->click();
        QVERIFY(fx.waitForLogLine(line));
        VERIFY_IDLE(cpuShareWhileWaiting());

        QVERIFY(fx.waitForLoadingEnd());
        QCOMPARE(fx.form->LogLines(),
                 (QStringList{QStringLiteral("Loading is 33%"), line, brokenOff(1, 3)}));
        QVERIFY(fx.form->Turniket1->Connected());
        verifyConnectedLook(*fx.form);
        QVERIFY(fx.messages.isEmpty());
        QVERIFY(fx.errors.isEmpty());

        // The boot loader takes every block again: "Прошить" once more loads
        // the whole image, and the controller runs its program again.
        QVERIFY(fx.sim.run(QStringLiteral("refuse off"), QStringLiteral("refusals cleared")));
        fx.form->Button1->click();
        fx.form->Button16->click();
        QVERIFY(fx.waitForLogLine(kFinished));
        QVERIFY(fx.waitForLoadingEnd());
        QCOMPARE(fx.form->LogLines(),
                 (QStringList{QStringLiteral("Loading is 33%"), QStringLiteral("Loading is 67%"), kFinished}));
        const QString saved = fx.dir.filePath(QStringLiteral("programmed.txt"));
        fx.sim.type(QStringLiteral("save ") + saved);
        QVERIFY(!fx.sim.waitFor([](const QString& l) { return l.contains("blocks written to"); }).isEmpty());
        QCOMPARE(readAll(saved), programmedText(image));
        QVERIFY(fx.pollAnswered());
    }

    // ---- Files changed on disk ----

    void keyFileChangedOnDisk_data() {
        QTest::addColumn<QString>("change"); // "key B", "bit flipped", "15 bytes", "17 bytes", "removed"
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("errorDisplay");
        QTest::addColumn<bool>("newKeyHeld");
        QTest::newRow("another key") << "key B" << "" << false << true;
        QTest::newRow("a bit of the encrypted key flipped") << "bit flipped" << "Неверный CRC файла" << false << false;
        QTest::newRow("cut to 15 bytes") << "15 bytes" << "Неверный формат файла" << false << false;
        QTest::newRow("grown to 17 bytes") << "17 bytes" << "Неверный формат файла" << false << false;
        QTest::newRow("removed") << "removed" << "" << true << false;
    }
    void keyFileChangedOnDisk() {
        QFETCH(QString, change);
        QFETCH(QString, message);
        QFETCH(bool, errorDisplay);
        QFETCH(bool, newKeyHeld);
        const MifareKey keyA{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
        const MifareKey keyB{0x0F, 0x1E, 0x2D, 0x3C, 0x4B, 0x5A};

        FaultFixture fx;
        fx.keySettings = [] { return LoadKeySettings(kDemoSettings.toStdString()); };
        QVERIFY(fx.startSim());
        fx.connectToSim();
        const QString path = fx.writeFile(QStringLiteral("site.key"), keyFileFor(keyA));
        fx.keyFile = path;
        fx.form->Button14->click();
        QCOMPARE(fx.heldKey(), heldKeyText(keyA));
        const QString label = fx.form->Label2->text();

        QByteArray changed = keyFileFor(keyB, 0x13579BDF, 0x2468ACE0);
        if (change == QLatin1String("bit flipped")) {
            changed = keyFileFor(keyA);
            changed[9] = char(changed[9] ^ 0x10);
        }
        if (change == QLatin1String("15 bytes")) changed = keyFileFor(keyA).left(15);
        if (change == QLatin1String("17 bytes")) changed = keyFileFor(keyA) + '\0';
        if (change == QLatin1String("removed"))
            QVERIFY(QFile::remove(path));
        else
            fx.writeFile(QStringLiteral("site.key"), changed);

        // The key held in the window is what was read at the last press of
        // "Загрузить ключ": flashing now still writes key A.
        fx.form->Button9->click();
        QVERIFY(!fx.sim.waitFor([&](const QString& l) {
                          return l.contains(QStringLiteral("key stored (fingerprint %1)").arg(fingerprint(keyA)));
                      }).isEmpty());
        QVERIFY(fx.waitForLogLine(QStringLiteral("Ключ записан")));

        // Pressed again, "Загрузить ключ" reads the file as it is now.
        fx.form->Button14->click();
        const MifareKey held = newKeyHeld ? keyB : keyA;
        if (message.isEmpty()) {
            QVERIFY(fx.messages.isEmpty());
        } else {
            QCOMPARE(fx.messages.size(), 1);
            QCOMPARE(fx.messages[0].text, message);
        }
        if (errorDisplay) {
            QCOMPARE(fx.errors.size(), 1);
            QVERIFY2(fx.errors[0].contains(path), qPrintable(fx.errors[0]));
        } else {
            QVERIFY(fx.errors.isEmpty());
        }
        QCOMPARE(fx.heldKey(), heldKeyText(held));
        QCOMPARE(fx.form->Label2->text(), label); // the same file either way

        // Nothing half-loaded: flashing writes the held key whole.
        fx.form->Button1->click();
        fx.form->Button9->click();
        QVERIFY(!fx.sim.waitFor([&](const QString& l) {
                          return l.contains(QStringLiteral("key stored (fingerprint %1)").arg(fingerprint(held)));
                      }).isEmpty());
        QVERIFY(fx.waitForLogLine(QStringLiteral("Ключ записан")));
        QCOMPARE(fx.sim.count(QStringLiteral("key write refused")), 0);
        QVERIFY(fx.pollAnswered());
    }

    void imageChangedBetweenChoosingAndPressing_data() {
        QTest::addColumn<QString>("change"); // what the chosen file becomes
        QTest::addColumn<QString>("message"); // empty: the new image is loaded
        QTest::newRow("another good image") << "another image" << "";
        QTest::newRow("a line of 535 digits") << "short line" << "Левый файл!!!";
        QTest::newRow("a G among the digits") << "G" << "Неверный формат файла!!!";
        QTest::newRow("good first line, then a bad one") << "second line bad" << "Неверный формат файла!!!";
        QTest::newRow("emptied") << "empty" << "Файл пуст!!!";
        QTest::newRow("removed") << "removed" << "Не возможно прочитать файл!!!";
    }
    void imageChangedBetweenChoosingAndPressing() {
        QFETCH(QString, change);
        QFETCH(QString, message);
        FaultFixture fx;
        QVERIFY(fx.startSim());
        fx.connectToSim();
        const QByteArray chosen = imageText(3, 6);
        const QString path = fx.writeFile(QStringLiteral("image.txt"), chosen);
        fx.chooseImage(path);
        QCOMPARE(fx.form->Edit2->text(), path);

        const QByteArray another = imageText(2, 7);
        QByteArray now = another;
        if (change == QLatin1String("short line")) now = chosen.left(535) + "\r\n";
        if (change == QLatin1String("G")) {
            now = chosen;
            now[100] = 'G';
        }
        if (change == QLatin1String("second line bad")) {
            now = chosen;
            now[538 + 40] = 'x'; // the first line and its CR LF are 538 characters
        }
        if (change == QLatin1String("empty")) now.clear();
        if (change == QLatin1String("removed"))
            QVERIFY(QFile::remove(path));
        else
            fx.writeFile(QStringLiteral("image.txt"), now);

        fx.form->Button16->click();
        const QString saved = fx.dir.filePath(QStringLiteral("programmed.txt"));
        if (message.isEmpty()) {
            // The file is read at the press: the new image goes out.
            QVERIFY(fx.waitForLogLine(kFinished));
            QVERIFY(fx.waitForLoadingEnd());
            QCOMPARE(fx.form->LogLines(), (QStringList{QStringLiteral("Loading is 50%"), kFinished}));
            fx.sim.type(QStringLiteral("save ") + saved);
            QVERIFY(!fx.sim.waitFor([](const QString& l) { return l.contains("blocks written to"); }).isEmpty());
            QCOMPARE(readAll(saved), programmedText(another));
            QVERIFY(fx.messages.isEmpty());
            QVERIFY(fx.pollAnswered());
            return;
        }

        // Refused before anything is sent: the link stays open, the loader
        // port is never opened, and the controller hears nothing.
        QCOMPARE(fx.messages.size(), 1);
        QCOMPARE(fx.messages[0].text, message);
        QVERIFY(fx.form->Turniket1->Connected());
        QVERIFY(!fx.form->Loader->PortOpen());
        VERIFY_IDLE(cpuShareWhileWaiting());
        QVERIFY(fx.waitForLoadingEnd());
        QVERIFY(fx.form->LogLines().isEmpty()); // no loading began, none broke off
        verifyConnectedLook(*fx.form);
        QVERIFY(fx.pollAnswered());
        QVERIFY(fx.sim.status().contains(QStringLiteral("loader: 0 heads, 0 data blocks")));

        // A good file at the same path is read whole at the next press.
        fx.writeFile(QStringLiteral("image.txt"), another);
        fx.form->Button1->click();
        fx.form->Button16->click();
        QVERIFY(fx.waitForLogLine(kFinished));
        QVERIFY(fx.waitForLoadingEnd());
        QCOMPARE(fx.form->LogLines(), (QStringList{QStringLiteral("Loading is 50%"), kFinished}));
        fx.sim.type(QStringLiteral("save ") + saved);
        QVERIFY(!fx.sim.waitFor([](const QString& l) { return l.contains("blocks written to"); }).isEmpty());
        QCOMPARE(readAll(saved), programmedText(another));
        QCOMPARE(fx.messages.size(), 1);
        QVERIFY(fx.errors.isEmpty());
    }
};

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], kChildSwitch) == 0) return runOpenAs(argc, argv);
    TApplication app(argc, argv);
    WindowFaultsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window_faults.moc"

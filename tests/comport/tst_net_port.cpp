// The serial layer on a network line, against peers of the test's own on
// 127.0.0.1 and ::1: the bytes each way, the typed reasons an opening fails
// with, a dropped connection as a lost line, and the key kept off a line
// without TLS. Names are resolved by the test's resolver, never looked up.
#include "black_hole.h"
#include "byte_trace.h"
#include "comport.h"
#include "comport_texts.h"
#include "key_route.h"
#include "net_line.h"
#include "net_resolver.h"
#include "port_failure_codes.h"
#include "port_open.h"
#include "trace_events.h"
#include "trace_record.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

Q_DECLARE_METATYPE(EComPort::Reason)

namespace {

QString hex(const QByteArray& bytes) { return QString::fromLatin1(bytes.toHex(' ')); }

// A server of the test's own script in a thread of its own (an opening
// blocks the test's thread): it accepts one connection on 127.0.0.1, sends
// its greeting at once, then closes its side or goes on answering every line
// check with checkAnswer (none when empty), and keeps what the client sent.
struct PeerScript {
    QByteArray greeting;
    bool closeAfterGreeting = false;
    QByteArray checkAnswer;
};

const QByteArray kLineCheck("\xff\xfa\x2c\x01\x00\x00\x00\x00\xff\xf0", 10);

class ScriptedPeer {
public:
    explicit ScriptedPeer(PeerScript script) : script_(std::move(script)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 4);
        socklen_t size = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedPeer() {
        ::shutdown(fd_, SHUT_RDWR);
        if (const int client = client_.load(); client >= 0) ::shutdown(client, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    quint16 port() const { return port_; }
    QByteArray received() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }

private:
    void serve() {
        const int client = ::accept(fd_, nullptr, nullptr);
        if (client < 0) return;
        client_ = client;
        ::send(client, script_.greeting.constData(), std::size_t(script_.greeting.size()), MSG_NOSIGNAL);
        // Closed our way only, so that what the client sent meanwhile is
        // read and no reset overtakes the greeting.
        if (script_.closeAfterGreeting) ::shutdown(client, SHUT_WR);
        char bytes[256];
        qsizetype answered = 0;
        for (ssize_t got; (got = ::recv(client, bytes, sizeof bytes, 0)) > 0;) {
            std::lock_guard<std::mutex> lock(mutex_);
            received_.append(bytes, got);
            if (script_.closeAfterGreeting || script_.checkAnswer.isEmpty()) continue;
            for (const qsizetype checks = received_.count(kLineCheck); answered < checks; ++answered)
                ::send(client, script_.checkAnswer.constData(), std::size_t(script_.checkAnswer.size()),
                       MSG_NOSIGNAL);
        }
        client_ = -1;
        ::close(client);
    }

    PeerScript script_;
    int fd_ = -1;
    quint16 port_ = 0;
    std::atomic<int> client_{-1};
    mutable std::mutex mutex_;
    QByteArray received_;
    std::thread thread_;
};

// What an RFC 2217 server answers to the opening: the option taken, then the
// speed and framing as asked.
const QByteArray kComPortServerGreeting("\xff\xfd\x2c"
                                        "\xff\xfa\x2c\x65\x00\x00\x25\x80\xff\xf0"
                                        "\xff\xfa\x2c\x66\x08\xff\xf0"
                                        "\xff\xfa\x2c\x67\x01\xff\xf0"
                                        "\xff\xfa\x2c\x68\x01\xff\xf0",
                                        34);
const QByteArray kLineCheckAnswer("\xff\xfa\x2c\x65\x00\x00\x25\x80\xff\xf0", 10);

// The open socket of this process connected from localPort to peerPort
// (found among its file descriptors), or -1.
int SocketFrom(quint16 localPort, quint16 peerPort) {
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& entry : fds.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        const int fd = entry.toInt();
        sockaddr_storage local{}, peer{};
        socklen_t localSize = sizeof local, peerSize = sizeof peer;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0)
            continue;
        const auto portOf = [](const sockaddr_storage& a) {
            return a.ss_family == AF_INET6 ? ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port)
                                           : ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
        };
        if (portOf(local) == localPort && portOf(peer) == peerPort) return fd;
    }
    return -1;
}

int IntOption(int fd, int level, int name) {
    int value = -1;
    socklen_t size = sizeof value;
    return ::getsockopt(fd, level, name, &value, &size) == 0 ? value : -1;
}

quint16 ClosedPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

} // namespace

class TestNetPort : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QStringList asked; // the names the resolver was asked for

    void useSettings(const QByteArray& text) {
        const QString path = dir.filePath(QStringLiteral("turnstile-console.ini"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        qputenv("TURNSTILE_CONSOLE_SETTINGS", path.toUtf8());
    }

    // Accepts the port's connection on the server.
    static QTcpSocket* acceptOne(QTcpServer& server) {
        if (!server.hasPendingConnections() && !server.waitForNewConnection(5000)) return nullptr;
        return server.nextPendingConnection();
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        SetNetResolver([this](const QString& host) {
            asked << host;
            if (host == QLatin1String("controller.test")) return NetLookup{{QHostAddress::LocalHost}, {}};
            return NetLookup{{}, QStringLiteral("Host not found")};
        });
    }
    void init() {
        asked.clear();
        useSettings("[network]\n");
    }

    void rawBytesBothWays() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QString name = QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort());
        TComPort port;
        QCOMPARE(OpenPortOrExplain(port, name), std::nullopt);
        QVERIFY(port.Connected() && port.IsNetwork() && !port.IsEncrypted());
        QTcpSocket* peer = acceptOne(server);
        QVERIFY(peer);
        const QByteArray out("TUR\xFF\x00\x0D\x0A", 7);
        port.Write(out.constData(), int(out.size()));
        QVERIFY(QTest::qWaitFor([&] { return peer->bytesAvailable() >= out.size(); }, 5000));
        QCOMPARE(hex(peer->readAll()), hex(out)); // raw: 0xFF and CR go as they are

        QByteArray got;
        port.OnRxChar = [&got](TCustomComPort* sender, int count) {
            std::string chunk;
            sender->ReadStr(chunk, count);
            got.append(chunk.data(), qsizetype(chunk.size()));
        };
        const QByteArray in("NIKET\xFF\xFF", 7);
        peer->write(in);
        QVERIFY(QTest::qWaitFor([&] { return got.size() >= in.size(); }, 5000));
        QCOMPARE(hex(got), hex(in));
    }

    // A server gone is found within 10 s however quiet the line: the socket
    // carries keep-alive, and unacknowledged writes give up in the same time.
    void socketCarriesKeepAlive_data() {
        QTest::addColumn<QHostAddress>("host");
        QTest::newRow("IPv4") << QHostAddress(QHostAddress::LocalHost);
        QTest::newRow("IPv6") << QHostAddress(QHostAddress::LocalHostIPv6);
    }
    void socketCarriesKeepAlive() {
        QFETCH(QHostAddress, host);
        QTcpServer server;
        if (!server.listen(host)) QSKIP("no such loopback address here");
        const QString hostName = host.protocol() == QAbstractSocket::IPv6Protocol ? "[::1]" : "127.0.0.1";
        TComPort port;
        QCOMPARE(OpenPortOrExplain(port, QStringLiteral("tcp://%1:%2").arg(hostName).arg(server.serverPort())),
                 std::nullopt);
        QTcpSocket* peer = acceptOne(server);
        QVERIFY(peer);
        const int fd = SocketFrom(peer->peerPort(), server.serverPort());
        QVERIFY(fd >= 0);
        QCOMPARE(IntOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
        const int idle = IntOption(fd, IPPROTO_TCP, TCP_KEEPIDLE);
        const int interval = IntOption(fd, IPPROTO_TCP, TCP_KEEPINTVL);
        const int count = IntOption(fd, IPPROTO_TCP, TCP_KEEPCNT);
        QVERIFY2(idle > 0 && interval > 0 && count > 0 && idle + interval * count <= 10,
                 qPrintable(QStringLiteral("idle %1 s, interval %2 s, %3 probes").arg(idle).arg(interval).arg(count)));
        const int userTimeoutMs = IntOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT);
        QVERIFY2(userTimeoutMs > 0 && userTimeoutMs <= 10000, qPrintable(QString::number(userTimeoutMs)));
        QCOMPARE(IntOption(fd, IPPROTO_TCP, TCP_NODELAY), 1);
    }

    // A device server whose line is taken says so and closes: the opening
    // reports the server busy with its words, cleaned, rather than a line
    // that opens and is lost at once. One that says nothing is busy too.
    void rawServerClosingAtOnceIsBusy_data() {
        QTest::addColumn<QByteArray>("said");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ser2net's words") << QByteArray("Port already in use\r\n")
                                         << "closed the connection at once, saying \"Port already in use\"";
        QTest::newRow("escapes and length")
            << QByteArray("\x1b[31mBusy\x1b[0m\r\n" + QByteArray(200, 'z'))
            << "saying \"[31mBusy [0m " + QString(80 - 3 - 13, QLatin1Char('z')) + "...\"";
        QTest::newRow("nothing said") << QByteArray() << "closed the connection at once";
    }
    void rawServerClosingAtOnceIsBusy() {
        QFETCH(QByteArray, said);
        QFETCH(QString, shown);
        ScriptedPeer peer({said, true});
        TComPort port;
        EComPort::Reason got = EComPort::Reason::Other;
        const auto failure = OpenPortOrExplain(port, QStringLiteral("tcp://127.0.0.1:%1").arg(peer.port()), &got);
        QVERIFY(failure.has_value());
        QCOMPARE(got, EComPort::Reason::ServerBusy);
        QCOMPARE(PortFailureCode(got), std::string_view("server_busy"));
        QVERIFY2(failure->contains(shown), qPrintable(*failure));
        QVERIFY2(!failure->contains(QChar(0x1b)) && !failure->contains(QLatin1Char('\r')), qPrintable(*failure));
        QVERIFY(!port.Connected());
    }

    // A server that greets and stays is no busy one: its bytes are the line's.
    void rawServerThatStaysOpens() {
        ScriptedPeer peer({QByteArray("NIKET")});
        TComPort port;
        QByteArray got;
        port.OnRxChar = [&got](TCustomComPort* sender, int count) {
            std::string chunk;
            sender->ReadStr(chunk, count);
            got.append(chunk.data(), qsizetype(chunk.size()));
        };
        QCOMPARE(OpenPortOrExplain(port, QStringLiteral("tcp://127.0.0.1:%1").arg(peer.port())), std::nullopt);
        QVERIFY(QTest::qWaitFor([&] { return got == "NIKET"; }, 5000));
        QVERIFY(port.Connected());
    }

    // A quiet RFC 2217 line is checked with a question to the server (the
    // speed, asked with 0), never with data for the controller; a server
    // that answers keeps the line, one that stops answering loses it as a
    // pulled adapter does.
    void quietRfc2217LineIsChecked_data() {
        QTest::addColumn<bool>("answers");
        QTest::newRow("server answers") << true;
        QTest::newRow("server stopped") << false;
    }
    void quietRfc2217LineIsChecked() {
        QFETCH(bool, answers);
        NetLine::SetLineCheckTimes(100, 300);
        const auto restore = qScopeGuard(
            [] { NetLine::SetLineCheckTimes(NetLine::kLineCheckIdleMs, NetLine::kLineCheckAnswerMs); });
        ScriptedPeer peer({kComPortServerGreeting, false, answers ? kLineCheckAnswer : QByteArray()});
        const QString name = QStringLiteral("rfc2217://127.0.0.1:%1").arg(peer.port());
        QStringList events;
        {
            TComPort port;
            connect(&port, &TCustomComPort::LineClosed, this, [&events](const QString& n) { events << "closed " + n; });
            connect(&port, &TCustomComPort::LineLost, this, [&events](const QString& n) { events << "lost " + n; });
            QCOMPARE(OpenPortOrExplain(port, name), std::nullopt);
            if (answers) {
                QVERIFY(QTest::qWaitFor([&] { return peer.received().count(kLineCheck) >= 3; }, 5000));
                QVERIFY(port.Connected());
                QVERIFY(events.isEmpty());
                // Data still goes as data, around the checks.
                port.WriteStr("TUR");
                QVERIFY(QTest::qWaitFor([&] { return peer.received().contains("TUR"); }, 5000));
            } else {
                QVERIFY(QTest::qWaitFor([&] { return events.size() == 2; }, 5000));
                QCOMPARE(events, (QStringList{"closed " + name, "lost " + name}));
                QVERIFY(!port.Connected());
            }
            // After the opening (its last setting: RTS off) the server got
            // checks and nothing else.
            const QByteArray received = peer.received();
            const QByteArray rtsOff("\xff\xfa\x2c\x05\x0c\xff\xf0", 7);
            QVERIFY(received.indexOf(rtsOff) >= 0);
            QByteArray after = received.mid(received.indexOf(rtsOff) + rtsOff.size());
            after.replace(kLineCheck, "");
            QCOMPARE(hex(after), hex(answers ? QByteArray("TUR") : QByteArray()));
        }
    }

    void ipv6Literal() {
        QTcpServer server;
        if (!server.listen(QHostAddress::LocalHostIPv6)) QSKIP("no IPv6 loopback here");
        TComPort port;
        QCOMPARE(OpenPortOrExplain(port, QStringLiteral("tcp://[::1]:%1").arg(server.serverPort())), std::nullopt);
        QTcpSocket* peer = acceptOne(server);
        QVERIFY(peer);
        port.WriteStr("TUR");
        QVERIFY(QTest::qWaitFor([&] { return peer->bytesAvailable() >= 3; }, 5000));
        QCOMPARE(peer->readAll(), QByteArray("TUR"));
        QVERIFY(asked.isEmpty()); // a literal is never looked up
    }

    void hostNameGoesThroughTheResolver() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        TComPort port;
        QCOMPARE(OpenPortOrExplain(port, QStringLiteral("tcp://controller.test:%1").arg(server.serverPort())),
                 std::nullopt);
        QCOMPARE(asked, QStringList{QStringLiteral("controller.test")});
        QVERIFY(acceptOne(server));
    }

    // Each failure with its reason, the port closed, nothing left open.
    void openFailures_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<EComPort::Reason>("reason");
        QTest::addColumn<QString>("plain");
        using R = EComPort::Reason;
        QTest::newRow("refused") << QStringLiteral("tcp://127.0.0.1:%1").arg(ClosedPort()) << R::Refused
                                 << "сервер отказал в соединении";
        QTest::newRow("name not found") << "rfc2217://no-such-server.test:2217" << R::HostNotFound
                                        << "имя узла не найдено";
        QTest::newRow("no port") << "tcp://127.0.0.1" << R::BadNetworkName << "не является адресом порта";
        QTest::newRow("credentials") << "tcp://user:secret@127.0.0.1:1" << R::BadNetworkName
                                     << "не является адресом порта";
    }
    void openFailures() {
        QFETCH(QString, name);
        QFETCH(EComPort::Reason, reason);
        QFETCH(QString, plain);
        TComPort port;
        EComPort::Reason got = EComPort::Reason::Other;
        const std::optional<QString> failure = OpenPortOrExplain(port, name, &got);
        QVERIFY(failure.has_value());
        QCOMPARE(got, reason);
        QVERIFY2(failure->contains(plain), qPrintable(*failure));
        QVERIFY(!failure->contains(QLatin1String("secret")));
        QVERIFY(!port.Connected());
    }

    // As ser2net does when its line is taken: the option taken, then the
    // words, then the connection closed.
    void rfc2217ServerClosingAtOnceIsBusy() {
        ScriptedPeer peer({QByteArray("\xff\xfd\x2cPort already in use\r\n"), true});
        TComPort port;
        EComPort::Reason got = EComPort::Reason::Other;
        const auto failure =
            OpenPortOrExplain(port, QStringLiteral("rfc2217://127.0.0.1:%1").arg(peer.port()), &got);
        QVERIFY(failure.has_value());
        QCOMPARE(got, EComPort::Reason::ServerBusy);
        QVERIFY2(failure->contains(QLatin1String("saying \"Port already in use\"")), qPrintable(*failure));
    }

    // A Telnet server that will not speak the COM-PORT-OPTION: the opening
    // says so at once rather than waiting out the connect time-out.
    void serverRefusingComPortOption_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("DONT") << QByteArray("\xff\xfe\x2c", 3);
        QTest::newRow("WONT") << QByteArray("\xff\xfc\x2c", 3);
        // Binary and go-ahead taken, then the refusal in the same answer.
        QTest::newRow("after the others") << QByteArray("\xff\xfd\x00\xff\xfb\x00\xff\xfd\x03\xff\xfe\x2c", 12);
    }
    void serverRefusingComPortOption() {
        QFETCH(QByteArray, answer);
        std::optional<QString> failure;
        EComPort::Reason got = EComPort::Reason::Other;
        {
            ScriptedPeer peer({answer});
            TComPort port;
            failure = OpenPortOrExplain(port, QStringLiteral("rfc2217://127.0.0.1:%1").arg(peer.port()), &got);
            QVERIFY(!port.Connected());
        }
        QVERIFY(failure.has_value());
        QCOMPARE(got, EComPort::Reason::NotComPortServer);
        QCOMPARE(PortFailureCode(got), std::string_view("not_rfc2217"));
        QVERIFY2(failure->contains(QString::fromUtf8("сервер не принимает настройки линии (RFC 2217)")), qPrintable(*failure));
        QVERIFY2(failure->contains(QLatin1String("refused the COM-PORT-OPTION")), qPrintable(*failure));
    }

    // A server that takes the connection and says nothing: the RFC 2217
    // opening and the TLS handshake give up at the connect time-out.
    void silentServerTimesOut_data() {
        QTest::addColumn<QString>("scheme");
        QTest::newRow("rfc2217") << "rfc2217";
        QTest::newRow("tls") << "tcp+tls";
    }
    void silentServerTimesOut() {
        QFETCH(QString, scheme);
        QTcpServer server; // never asked for its connections
        QVERIFY(server.listen(QHostAddress::LocalHost));
        TComPort port;
        EComPort::Reason got = EComPort::Reason::Other;
        const auto failure =
            OpenPortOrExplain(port, QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(server.serverPort()), &got);
        QVERIFY(failure.has_value());
        QCOMPARE(got, EComPort::Reason::TimedOut);
        QVERIFY2(failure->contains(QLatin1String("5 s")), qPrintable(*failure));
    }

    void blackHoleTimesOut() {
        BlackHole hole;
        if (!hole.filled()) QSKIP("could not fill the listening queue");
        TComPort port;
        EComPort::Reason got = EComPort::Reason::Other;
        const auto failure = OpenPortOrExplain(port, QStringLiteral("tcp://127.0.0.1:%1").arg(hole.port()), &got);
        QVERIFY(failure.has_value());
        QCOMPARE(got, EComPort::Reason::TimedOut);
    }

    // The opening that does not block ends as the blocking one does, told
    // once, from the event loop: opened (with what the server said first as
    // the line's bytes), or the same failure in the same words.
    void asyncOpeningEndsAsTheBlockingOne_data() {
        QTest::addColumn<QString>("name"); // %1: the scripted peer's port
        QTest::addColumn<bool>("scripted");
        QTest::addColumn<QByteArray>("greeting");
        QTest::addColumn<bool>("closeAfterGreeting");
        QTest::addColumn<int>("reason"); // -1: opened
        QTest::addColumn<QByteArray>("lineBytes");
        using R = EComPort::Reason;
        QTest::newRow("raw server stays") << "tcp://127.0.0.1:%1" << true << QByteArray("NIKET") << false << -1
                                          << QByteArray("NIKET");
        QTest::newRow("raw server busy") << "tcp://127.0.0.1:%1" << true << QByteArray("Port already in use\r\n")
                                         << true << int(R::ServerBusy) << QByteArray();
        QTest::newRow("RFC 2217 server") << "rfc2217://127.0.0.1:%1" << true << kComPortServerGreeting << false << -1
                                         << QByteArray();
        QTest::newRow("RFC 2217 refused") << "rfc2217://127.0.0.1:%1" << true << QByteArray("\xff\xfe\x2c", 3)
                                          << false << int(R::NotComPortServer) << QByteArray();
        QTest::newRow("host name") << "tcp://controller.test:%1" << true << QByteArray() << false << -1 << QByteArray();
        QTest::newRow("refused") << QStringLiteral("tcp://127.0.0.1:%1").arg(ClosedPort()) << false << QByteArray()
                                 << false << int(R::Refused) << QByteArray();
        QTest::newRow("name not found") << "rfc2217://no-such-server.test:2217" << false << QByteArray() << false
                                        << int(R::HostNotFound) << QByteArray();
    }
    void asyncOpeningEndsAsTheBlockingOne() {
        QFETCH(QString, name);
        QFETCH(bool, scripted);
        QFETCH(QByteArray, greeting);
        QFETCH(bool, closeAfterGreeting);
        QFETCH(int, reason);
        QFETCH(QByteArray, lineBytes);
        struct Ending {
            std::optional<QString> failure; // with the port's name as NAME
            EComPort::Reason reason = EComPort::Reason::Other;
            QByteArray bytes;
        };
        const auto broken = [](const QString& why) { return Ending{QStringLiteral("broken: ") + why}; };
        const auto open = [&](bool async) {
            std::unique_ptr<ScriptedPeer> peer;
            QString portName = name;
            if (scripted) {
                peer = std::make_unique<ScriptedPeer>(PeerScript{greeting, closeAfterGreeting});
                portName = name.arg(peer->port());
            }
            Ending ending;
            TComPort port;
            port.OnRxChar = [&ending](TCustomComPort* sender, int count) {
                std::string chunk;
                sender->ReadStr(chunk, count);
                ending.bytes.append(chunk.data(), qsizetype(chunk.size()));
            };
            if (!async) {
                ending.failure = OpenPortOrExplain(port, portName, &ending.reason);
            } else {
                QList<std::optional<EComPort>> ends;
                connect(&port, &TCustomComPort::OpenEnded, this,
                        [&ends](const QString&, const std::optional<EComPort>& failure) { ends << failure; });
                port.SetPort(portName);
                // The call returns before the opening has begun on the wire.
                if (port.OpenAsync() != TCustomComPort::OpenStart::Opening) return broken("not opening");
                if (!port.Opening() || port.Connected() || !ends.isEmpty()) return broken("ended at once");
                if (!QTest::qWaitFor([&] { return !ends.isEmpty(); }, 10000)) return broken("no outcome");
                QTest::qWait(20); // no second outcome follows
                if (ends.size() != 1 || port.Opening()) return broken("not one outcome");
                if (ends.first()) {
                    ending.reason = ends.first()->reason();
                    ending.failure = OpenFailureReason(*ends.first(), portName);
                }
                if (port.Connected() == ends.first().has_value()) return broken("connected unlike the outcome");
            }
            if (ending.failure) ending.failure->replace(portName, QStringLiteral("NAME"));
            if (!lineBytes.isEmpty()) (void)QTest::qWaitFor([&] { return ending.bytes.size() >= lineBytes.size(); }, 5000);
            return ending;
        };
        const Ending blocking = open(false);
        const Ending async = open(true);
        if (reason < 0) {
            QCOMPARE(blocking.failure, std::nullopt);
            QCOMPARE(async.failure, std::nullopt);
        } else {
            QVERIFY(async.failure.has_value() && blocking.failure.has_value());
            QCOMPARE(int(blocking.reason), reason);
            QCOMPARE(int(async.reason), reason);
            QCOMPARE(*async.failure, *blocking.failure);
        }
        QCOMPARE(hex(async.bytes), hex(lineBytes));
        QCOMPARE(hex(blocking.bytes), hex(lineBytes));
    }

    // A black hole: the connect time-out (driven here) ends the opening that
    // does not block as it ends the blocking one.
    void asyncBlackHoleTimesOut() {
        BlackHole hole;
        if (!hole.filled()) QSKIP("could not fill the listening queue");
        const QString name = QStringLiteral("tcp://127.0.0.1:%1").arg(hole.port());
        TComPort port;
        QList<std::optional<EComPort>> ends;
        connect(&port, &TCustomComPort::OpenEnded, this,
                [&ends](const QString&, const std::optional<EComPort>& failure) { ends << failure; });
        port.SetPort(name);
        QCOMPARE(port.OpenAsync(), TCustomComPort::OpenStart::Opening);
        auto* deadline = port.findChild<QTimer*>(QStringLiteral("openingDeadline"));
        QVERIFY(deadline && deadline->isActive());
        QCOMPARE(deadline->interval(), NetLine::kConnectTimeoutMs);
        QTest::qWait(20);
        QVERIFY(ends.isEmpty() && port.Opening());
        deadline->start(0);
        QVERIFY(QTest::qWaitFor([&] { return !ends.isEmpty(); }, 5000));
        QCOMPARE(ends.size(), 1);
        QVERIFY(ends.first().has_value());
        QCOMPARE(ends.first()->reason(), EComPort::Reason::TimedOut);
        QVERIFY2(QString::fromStdString(ends.first()->what()).contains(QLatin1String("no connection within 5 s")),
                 ends.first()->what());
        QVERIFY(!port.Opening() && !port.Connected());
        QCOMPARE(LoopbackConnectionsTo(hole.port()), 1); // the queue's own filler
    }

    // Close() at each step of the opening: nothing follows, nothing stays
    // connected, and the port opens again afterwards.
    void closeStopsTheOpening_data() {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<bool>("waitForConnection");
        QTest::newRow("name look-up") << "tcp" << false;
        QTest::newRow("raw busy window") << "tcp" << true;
        QTest::newRow("RFC 2217 answers") << "rfc2217" << true;
        QTest::newRow("TLS handshake") << "tcp+tls" << true;
    }
    void closeStopsTheOpening() {
        QFETCH(QString, scheme);
        QFETCH(bool, waitForConnection);
        QTcpServer server; // the system takes the connections; nobody answers
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QString name = QStringLiteral("%1://controller.test:%2").arg(scheme).arg(server.serverPort());
        QStringList told; // outlives the port, which reports its closing as it goes
        TComPort port;
        connect(&port, &TCustomComPort::OpenEnded, this, [&told](const QString& n, const std::optional<EComPort>& f) {
            told << n + (f ? QStringLiteral(" failed") : QStringLiteral(" opened"));
        });
        connect(&port, &TCustomComPort::LineOpened, this, [&told](const QString& n) { told << "LineOpened " + n; });
        connect(&port, &TCustomComPort::LineClosed, this, [&told](const QString& n) { told << "LineClosed " + n; });
        port.SetPort(name);
        QCOMPARE(port.OpenAsync(), TCustomComPort::OpenStart::Opening);
        std::unique_ptr<QTcpSocket> peer;
        if (waitForConnection) {
            QVERIFY(QTest::qWaitFor([&] { return server.hasPendingConnections(); }, 5000));
            peer.reset(server.nextPendingConnection());
        }
        QVERIFY(port.Opening());
        port.Close();
        QVERIFY(!port.Opening() && !port.Connected());
        if (peer)
            QVERIFY(QTest::qWaitFor([&] { return peer->state() == QAbstractSocket::UnconnectedState; }, 5000));
        QCOMPARE(LoopbackConnectionsTo(server.serverPort()), 0);
        QTest::qWait(NetLine::kBusyWindowMaxMs + 100); // past the busy window: nothing follows
        QVERIFY2(told.isEmpty(), qPrintable(told.join(", ")));
        QVERIFY(!server.hasPendingConnections()); // the stopped look-up made no connection

        // Opening again works, and is told once.
        if (scheme != QLatin1String("tcp")) return;
        QCOMPARE(port.OpenAsync(), TCustomComPort::OpenStart::Opening);
        QVERIFY(QTest::qWaitFor([&] { return !told.isEmpty(); }, 5000));
        QCOMPARE(told, (QStringList{"LineOpened " + name, name + " opened"}));
        QVERIFY(port.Connected());
    }

    // The trace tells an opening that did not block as it tells a blocking
    // one: opened with what was set up, or why not; one stopped by Close()
    // is noted as such, never as opened, closed or failed.
    void asyncOpeningIsTraced() {
        QTemporaryDir traceDir;
        const QString trace = traceDir.filePath(QStringLiteral("open.trace"));
        QString traceError;
        QVERIFY2(StartByteTrace(trace, &traceError), qPrintable(traceError));
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QString raw = QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort());
        const QString telnet = QStringLiteral("rfc2217://127.0.0.1:%1").arg(server.serverPort());
        const QString refused = QStringLiteral("tcp://127.0.0.1:%1").arg(ClosedPort());
        {
            TComPort port;
            int ends = 0;
            connect(&port, &TCustomComPort::OpenEnded, this, [&ends] { ++ends; });
            for (const QString& name : {raw, refused}) {
                port.SetPort(name);
                QCOMPARE(port.OpenAsync(), TCustomComPort::OpenStart::Opening);
                const int before = ends;
                QVERIFY(QTest::qWaitFor([&] { return ends > before; }, 5000));
                port.Close();
            }
            port.SetPort(telnet); // nobody answers the Telnet opening
            QCOMPARE(port.OpenAsync(), TCustomComPort::OpenStart::Opening);
            QVERIFY(QTest::qWaitFor([&] { return server.hasPendingConnections(); }, 5000));
            port.Close();
        }
        StopByteTrace();
        QFile f(trace);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QStringList told;
        for (const QByteArray& line : f.readAll().split('\n')) {
            const auto record = ParseTraceRecord(line.toStdString());
            if (!record || record->direction != TraceDirection::Event || record->port.empty()) continue;
            const QString words = QString::fromStdString(record->event);
            switch (TraceEventKindOf(record->event)) {
            case TraceEventKind::Opened:
                told << QString::fromStdString(record->port) + " opened";
                QVERIFY2(words.contains(QLatin1String("raw TCP to 127.0.0.1")), qPrintable(words));
                break;
            case TraceEventKind::OpenFailed:
                told << QString::fromStdString(record->port) + " open failed";
                QVERIFY2(words.contains(QLatin1String("connection refused")), qPrintable(words));
                break;
            case TraceEventKind::Closed: told << QString::fromStdString(record->port) + " closed"; break;
            case TraceEventKind::Other: told << QString::fromStdString(record->port) + " " + words; break;
            default: break;
            }
        }
        QCOMPARE(told, (QStringList{raw + " opened", raw + " closed", refused + " open failed",
                                    telnet + " opening stopped before its outcome"}));
    }

    void droppedConnectionIsALostLine() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QString name = QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort());
        QStringList events; // outlives the port, which reports its closing as it goes
        TComPort port;
        QCOMPARE(OpenPortOrExplain(port, name), std::nullopt);
        connect(&port, &TCustomComPort::LineClosed, this, [&events](const QString& n) { events << "closed " + n; });
        connect(&port, &TCustomComPort::LineLost, this, [&events](const QString& n) { events << "lost " + n; });
        QTcpSocket* peer = acceptOne(server);
        QVERIFY(peer);
        peer->close();
        QVERIFY(QTest::qWaitFor([&] { return events.size() == 2; }, 5000));
        QCOMPARE(events, (QStringList{"closed " + name, "lost " + name}));
        QVERIFY(!port.Connected());
        QCOMPARE(PortLostLine(name), "Порт " + name + " отключен");
        // It opens again when the server is back.
        QCOMPARE(OpenPortOrExplain(port, name), std::nullopt);
        QVERIFY(acceptOne(server));
    }

    // The key over a network line without TLS: refused unless the site allows
    // it, and then nothing of it reaches the wire.
    void keyInClear_data() {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<KeyRoute>("route");
        QTest::newRow("no setting") << QByteArray("[network]\n") << KeyRoute::InClear;
        QTest::newRow("allowed") << QByteArray("[network]\nallow_key_in_clear=yes\n") << KeyRoute::Allowed;
        QTest::newRow("explicitly not") << QByteArray("[network]\nallow_key_in_clear=no\n") << KeyRoute::InClear;
        QTest::newRow("misspelt") << QByteArray("[network]\nallow_key_in_clear=yess\n") << KeyRoute::BadSettings;
        QTest::newRow("bad pin") << QByteArray("[network]\nallow_key_in_clear=yes\npin_sha256=abc\n")
                                 << KeyRoute::BadSettings;
    }
    void keyInClear() {
        QFETCH(QByteArray, settings);
        QFETCH(KeyRoute, route);
        useSettings(settings);
        QTemporaryDir traceDir;
        const QString trace = traceDir.filePath(QStringLiteral("key.trace"));
        QString traceError;
        QVERIFY2(StartByteTrace(trace, &traceError), qPrintable(traceError));
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        TComPort port;
        QCOMPARE(OpenPortOrExplain(port, QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort())), std::nullopt);
        QTcpSocket* peer = acceptOne(server);
        QVERIFY(peer);
        const KeyRouteCheck check = port.AskKeyRoute();
        QCOMPARE(check.route, route);
        const QByteArray key("\x41\x11\x40KEYBYTES", 12);
        bool thrown = false;
        try {
            port.Write(key.constData(), int(key.size()), WriteSecrecy::Secret);
        } catch (const EComPort&) {
            thrown = true;
        }
        QCOMPARE(thrown, route != KeyRoute::Allowed);
        port.WriteStr("TUR"); // a marker after it
        QVERIFY(QTest::qWaitFor([&] { return peer->bytesAvailable() >= (thrown ? 3 : 15); }, 5000));
        QTest::qWait(50);
        QCOMPARE(peer->readAll(), thrown ? QByteArray("TUR") : key + "TUR");
        StopByteTrace();
        // The trace tells the refusal as its own kind, and holds no byte of the key.
        QFile f(trace);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray traced = f.readAll();
        int refusals = 0;
        for (const QByteArray& line : traced.split('\n')) {
            const auto record = ParseTraceRecord(line.toStdString());
            if (record && record->direction == TraceDirection::Event &&
                TraceEventKindOf(record->event) == TraceEventKind::KeyWriteRefused)
                ++refusals;
        }
        QCOMPARE(refusals, thrown ? 1 : 0);
        QVERIFY2(!traced.contains("KEYBYTES") && !traced.contains("4B 45 59") && !traced.contains("4B4559"), traced.constData());
        if (route != KeyRoute::Allowed)
            QVERIFY(KeyRouteRefusalText(check).contains(QString::fromUtf8("ключ прошёл бы по сети открытым")));
        // A settings fault is told in the settings' own words, under the refusal.
        QCOMPARE(!check.settingsFault.isEmpty(), route == KeyRoute::BadSettings);
        if (route == KeyRoute::BadSettings)
            QVERIFY(KeyRouteRefusalText(check).endsWith(QLatin1Char('\n') + check.settingsFault));
    }

    void localPortsAlwaysTakeTheKey() {
        TComPort port; // never opened: a local port
        QCOMPARE(port.AskKeyRoute().route, KeyRoute::Allowed);
    }

    // The check from the line's facts and the site's word alone: only a
    // network line in clear asks the site, and a fault in its settings
    // lets nothing through in clear.
    void keyRouteFromFacts_data() {
        QTest::addColumn<bool>("network");
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<KeyRoute>("route");
        const QString fault = QStringLiteral("/etc/x.ini: [network] pin_sha256 ...");
        QTest::newRow("local") << false << false << false << fault << KeyRoute::Allowed;
        QTest::newRow("TLS") << true << true << false << fault << KeyRoute::Allowed;
        QTest::newRow("in clear") << true << false << false << QString() << KeyRoute::InClear;
        QTest::newRow("in clear, allowed") << true << false << true << QString() << KeyRoute::Allowed;
        QTest::newRow("in clear, allowed, settings wrong") << true << false << true << fault << KeyRoute::BadSettings;
    }
    void keyRouteFromFacts() {
        QFETCH(bool, network);
        QFETCH(bool, encrypted);
        QFETCH(bool, allowed);
        QFETCH(QString, fault);
        QFETCH(KeyRoute, route);
        const QString port = QStringLiteral("tcp://127.0.0.1:4001");
        const KeyRouteCheck check = CheckKeyRoute(port, network, encrypted, {allowed, fault});
        QCOMPARE(check.route, route);
        QCOMPARE(check.port, port);
        QCOMPARE(check.settingsFault, route == KeyRoute::BadSettings ? fault : QString());
        QCOMPARE(KeyRouteRefusalText(check).isEmpty(), route == KeyRoute::Allowed);
        if (route == KeyRoute::BadSettings)
            QCOMPARE(KeyRouteRefusalText(check),
                     QStringLiteral("Ключ не записан: порт %1 без шифрования, ключ прошёл бы по сети открытым\n%2")
                         .arg(port, fault));
    }
};

QTEST_GUILESS_MAIN(TestNetPort)
#include "tst_net_port.moc"

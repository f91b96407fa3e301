// A controller behind a real device server: turnstile-sim on a pseudo-terminal
// with ser2net in front of it on 127.0.0.1, serving the line raw, as RFC 2217,
// both over TLS with a self-signed certificate made for the run, and as plain
// Telnet without the COM-PORT-OPTION. The
// configuration is written by the test; nothing listens beyond loopback.
#pragma once

#include "cli_test_support.h"
#include "listening_port.h"

#include <QCryptographicHash>
#include <QSslCertificate>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <csignal>
#include <sys/types.h>

namespace cli_test {

inline quint16 FreeLoopbackPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

class Ser2netSite {
public:
    // TelnetOnly: Telnet without the COM-PORT-OPTION, named as RFC 2217.
    enum Form { Raw, Rfc2217, Tls, Rfc2217Tls, TelnetOnly, kForms };

    ~Ser2netSite() {
        resumeServer();
        stopServer();
    }

    // Starts the simulator (with simArgs) and ser2net in front of it.
    bool start(const QStringList& simArgs = {}) {
        if (!dir_.isValid() || !sim.start(simArgs) || !makeCertificate()) return false;
        for (quint16& port : ports_) port = FreeLoopbackPort();
        return startServer();
    }

    QString url(Form form) const {
        static const char* schemes[] = {"tcp", "rfc2217", "tcp+tls", "rfc2217+tls", "rfc2217"};
        return QStringLiteral("%1://127.0.0.1:%2").arg(QLatin1String(schemes[form])).arg(ports_[form]);
    }

    // ser2net's pid ends with SIGKILL: the connections go as a device
    // server's do when it loses power.
    void killServer() {
        if (server_.state() == QProcess::NotRunning) return;
        server_.kill();
        server_.waitForFinished(kPatienceMs);
    }
    // SIGSTOP: ser2net still holds its sockets, and the system answers for
    // them (keep-alive included), but ser2net itself says nothing more, as a
    // device server whose program hangs. resumeServer: SIGCONT.
    void pauseServer() {
        if (server_.state() == QProcess::NotRunning) return;
        ::kill(pid_t(server_.processId()), SIGSTOP);
        paused_ = true;
    }
    void resumeServer() {
        if (!paused_) return;
        ::kill(pid_t(server_.processId()), SIGCONT);
        paused_ = false;
    }
    bool startServer() {
        QFile config(dir_.filePath(QStringLiteral("ser2net.yaml")));
        if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
        const QString device = QStringLiteral("serialdev,%1,9600n81,local,nobreak").arg(sim.path());
        const QString tls = QStringLiteral("ssl(key=%1,cert=%2)").arg(keyPath(), certificatePath());
        const QString accepters[] = {
            QStringLiteral("tcp,127.0.0.1,%1").arg(ports_[Raw]),
            QStringLiteral("telnet(rfc2217),tcp,127.0.0.1,%1").arg(ports_[Rfc2217]),
            QStringLiteral("%1,tcp,127.0.0.1,%2").arg(tls).arg(ports_[Tls]),
            QStringLiteral("telnet(rfc2217),%1,tcp,127.0.0.1,%2").arg(tls).arg(ports_[Rfc2217Tls]),
            QStringLiteral("telnet,tcp,127.0.0.1,%1").arg(ports_[TelnetOnly]),
        };
        QByteArray yaml;
        for (int i = 0; i < kForms; ++i)
            yaml += QStringLiteral("connection: &line%1\n  accepter: %2\n  connector: %3\n")
                        .arg(i)
                        .arg(accepters[i], device)
                        .toUtf8();
        config.write(yaml);
        config.close();
        server_.setProgram(QStringLiteral(SER2NET_PATH));
        // -n: in the foreground, -u: no UUCP lock files outside the test's folder.
        server_.setArguments({QStringLiteral("-n"), QStringLiteral("-u"), QStringLiteral("-c"), config.fileName(),
                              QStringLiteral("-P"), dir_.filePath(QStringLiteral("ser2net.pid"))});
        server_.setProcessChannelMode(QProcess::MergedChannels);
        server_.start();
        if (!server_.waitForStarted(kPatienceMs)) return false;
        // Ready once every accepter listens.
        return QTest::qWaitFor(
            [this] {
                for (const quint16 port : ports_)
                    if (!LoopbackListening(port)) return false;
                return true;
            },
            kPatienceMs);
    }
    void stopServer() {
        if (server_.state() == QProcess::NotRunning) return;
        server_.terminate();
        if (!server_.waitForFinished(kPatienceMs)) server_.kill();
        server_.waitForFinished(kPatienceMs);
    }

    QString certificatePath() const { return dir_.filePath(QStringLiteral("server.crt")); }
    QString keyPath() const { return dir_.filePath(QStringLiteral("server.key")); }
    // The certificate's SHA-256 as hex digits.
    QString pin() const {
        const auto certificates = QSslCertificate::fromPath(certificatePath());
        return certificates.isEmpty() ? QString()
                                      : QString::fromLatin1(certificates.first().digest(QCryptographicHash::Sha256).toHex());
    }

    // A settings file of the run: the demo's key settings and `network`
    // as the [network] section.
    QString settings(const QString& network) const {
        QByteArray text = ReadFile(QStringLiteral(DEMO_DIR "/turnstile-console.ini"));
        text += "\n[network]\n" + network.toUtf8() + "\n";
        const QString path = dir_.filePath(QStringLiteral("settings-%1.ini").arg(++settingsCount_));
        WriteFile(path, text);
        return path;
    }
    QString folder() const { return dir_.path(); }

    Sim sim;

private:
    bool makeCertificate() {
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"), keyPath(),
                       QStringLiteral("-out"), certificatePath(), QStringLiteral("-days"), QStringLiteral("2"),
                       QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                       QStringLiteral("subjectAltName=IP:127.0.0.1")});
        return openssl.waitForFinished(kPatienceMs) && openssl.exitCode() == 0;
    }

    QTemporaryDir dir_;
    QProcess server_;
    quint16 ports_[kForms] = {};
    bool paused_ = false;
    mutable int settingsCount_ = 0;
};

inline QProcessEnvironment WithSettingsFile(const QString& path) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TURNSTILE_CONSOLE_SETTINGS"), path);
    return env;
}

} // namespace cli_test

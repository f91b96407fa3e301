#include "net_line.h"

#include "net_resolver.h"
#include "net_settings.h"
#include "os_port.h"
#include "server_text.h"
#include "telnet_codec.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QSslConfiguration>
#include <QSslSocket>

#include <algorithm>
#include <cstring>

namespace {
EComPort NetFailure(const QString& portName, EComPort::Reason reason, const QString& why) {
    const QString shown = QString::fromStdString(MaskNetCredentials(portName.toStdString()));
    return EComPort(QStringLiteral("Unable to open network port %1: %2").arg(shown, why).toStdString(), 0,
                    reason);
}

int Remaining(const QDeadlineTimer& deadline) {
    return int(std::max<qint64>(0, deadline.remainingTime()));
}

int lineCheckIdleMs = NetLine::kLineCheckIdleMs;
int lineCheckAnswerMs = NetLine::kLineCheckAnswerMs;
} // namespace

void NetLine::SetLineCheckTimes(int idleMs, int answerMs) {
    lineCheckIdleMs = idleMs;
    lineCheckAnswerMs = answerMs;
}

NetLine::NetLine(int inputQueueSize, QObject* parent) : QObject(parent), inputQueueSize_(inputQueueSize) {
    lineCheck_.setSingleShot(true);
    connect(&lineCheck_, &QTimer::timeout, this, &NetLine::onLineCheck);
}

NetLine::~NetLine() { Close(); }

void NetLine::fail(const QString& portName, EComPort::Reason reason, const QString& why) {
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
    }
    socket_.reset();
    telnet_.reset();
    throw NetFailure(portName, reason, why);
}

void NetLine::Open(const QString& portName) {
    Close();
    const NetAddressParse parsed = ParseNetAddress(portName.toStdString());
    if (!parsed.address)
        throw NetFailure(portName, EComPort::Reason::BadNetworkName,
                         QString::fromLatin1(NetNameRefusalCode(parsed.refusal)));
    address_ = *parsed.address;
    input_.clear();
    lostDetail_.clear();
    checkSent_ = false;
    deadline_ = QDeadlineTimer(kConnectTimeoutMs);
    QElapsedTimer connecting;
    connecting.start();
    connectSocket(portName);
    const int connectMs = int(connecting.elapsed());
    if (address_.tls) startTls(portName);
    if (address_.framing == NetFraming::Rfc2217)
        openComPort(portName);
    else
        awaitServerStaying(portName, connectMs);
    connect(socket_.get(), &QIODevice::readyRead, this, &NetLine::onSocketReadyRead);
    connect(socket_.get(), &QAbstractSocket::disconnected, this, &NetLine::onSocketGone);
    connect(socket_.get(), &QAbstractSocket::errorOccurred, this, &NetLine::onSocketGone);
    open_ = true;
    if (telnet_) lineCheck_.start(lineCheckIdleMs);
    // Bytes that came with the opening's answers wait in the queue.
    pump();
}

void NetLine::connectSocket(const QString& portName) {
    using R = EComPort::Reason;
    const QString host = QString::fromStdString(address_.host);
    const NetLookup lookup = ResolveNetHost(host);
    if (lookup.addresses.isEmpty())
        fail(portName, R::HostNotFound,
             QStringLiteral("host %1 not found%2")
                 .arg(host, lookup.error.isEmpty() ? QString() : QStringLiteral(" (") + lookup.error + ')'));
    QAbstractSocket::SocketError last = QAbstractSocket::SocketTimeoutError;
    QString lastText;
    for (const QHostAddress& address : lookup.addresses) {
        socket_ = std::make_unique<QSslSocket>();
        // Bounded: a server faster than the reader waits in its own buffers.
        socket_->setReadBufferSize(inputQueueSize_);
        socket_->connectToHost(address, address_.port);
        if (socket_->waitForConnected(Remaining(deadline_))) break;
        last = deadline_.hasExpired() ? QAbstractSocket::SocketTimeoutError : socket_->error();
        lastText = socket_->errorString();
        socket_->abort();
        socket_.reset();
        if (deadline_.hasExpired()) break;
    }
    if (!socket_) {
        switch (last) {
        case QAbstractSocket::ConnectionRefusedError:
            fail(portName, R::Refused, QStringLiteral("connection refused"));
        case QAbstractSocket::SocketTimeoutError:
            fail(portName, R::TimedOut,
                 QStringLiteral("no connection within %1 s").arg(kConnectTimeoutMs / 1000));
        case QAbstractSocket::NetworkError:
            fail(portName, R::NoRoute, QStringLiteral("no route to the host (%1)").arg(lastText));
        default:
            fail(portName, R::Other, lastText);
        }
    }
    // A card's grant goes out at once, not with the next segment.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    comport_os::SetKeepAlive(socket_->socketDescriptor(), kKeepAliveIdleS, kKeepAliveIntervalS,
                             kKeepAliveProbes);
}

void NetLine::startTls(const QString& portName) {
    using R = EComPort::Reason;
    const NetworkSettings settings = LoadNetworkSettings();
    if (!settings.error.isEmpty()) fail(portName, R::TlsRefused, settings.error);
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!settings.caFile.isEmpty()) {
        const QList<QSslCertificate> authorities = QSslCertificate::fromPath(settings.caFile);
        if (authorities.isEmpty())
            fail(portName, R::TlsRefused, QStringLiteral("no certificate in the CA file %1").arg(settings.caFile));
        config.setCaCertificates(authorities);
    }
    socket_->setSslConfiguration(config);
    socket_->setPeerVerifyName(QString::fromStdString(address_.host));
    const auto pinned = [this, &settings] {
        if (!settings.pin) return false;
        const QByteArray digest = socket_->peerCertificate().digest(QCryptographicHash::Sha256);
        return digest.size() == 32 && std::memcmp(digest.constData(), settings.pin->data(), 32) == 0;
    };
    QString refusal;
    // A pinned certificate stands in for the authorities: its chain and name
    // errors are let through for that certificate alone, nothing else is.
    connect(socket_.get(), &QSslSocket::sslErrors, this, [this, &pinned, &refusal](const QList<QSslError>& errors) {
        if (pinned()) {
            socket_->ignoreSslErrors(errors);
            return;
        }
        refusal = errors.isEmpty() ? QString() : errors.first().errorString();
    });
    socket_->startClientEncryption();
    const bool encrypted = socket_->waitForEncrypted(Remaining(deadline_));
    socket_->disconnect(this);
    if (!encrypted) {
        if (settings.pin && !pinned() && !socket_->peerCertificate().isNull())
            fail(portName, R::TlsRefused,
                 QStringLiteral("TLS refused: the server's certificate is not the one pinned in %1")
                     .arg(settings.path));
        if (!refusal.isEmpty()) fail(portName, R::TlsRefused, QStringLiteral("TLS refused: ") + refusal);
        if (deadline_.hasExpired())
            fail(portName, R::TimedOut, QStringLiteral("no TLS handshake within %1 s").arg(kConnectTimeoutMs / 1000));
        fail(portName, R::TlsRefused, QStringLiteral("TLS refused: ") + socket_->errorString());
    }
    if (settings.pin && !pinned())
        fail(portName, R::TlsRefused,
             QStringLiteral("TLS refused: the server's certificate is not the one pinned in %1").arg(settings.path));
}

void NetLine::openComPort(const QString& portName) {
    using R = EComPort::Reason;
    telnet_ = std::make_unique<TelnetComPortCodec>();
    socket_->write(QByteArray::fromStdString(telnet_->Start()));
    bool settingsSent = false;
    std::string early; // data bytes that come with the opening's answers
    for (;;) {
        if (telnet_->ComPortAccepted() && !settingsSent) {
            socket_->write(QByteArray::fromStdString(telnet_->LineSettings()));
            settingsSent = true;
        }
        if (telnet_->Failed()) fail(portName, R::NotComPortServer, QStringLiteral("broken Telnet framing"));
        if (telnet_->ComPortRefused())
            fail(portName, R::NotComPortServer, QStringLiteral("the server refused the COM-PORT-OPTION (RFC 2217)"));
        if (telnet_->SettingRefused())
            fail(portName, R::NotComPortServer, QStringLiteral("the server set other line settings than 9600 8N1"));
        if (settingsSent && (telnet_->Answered() & AwaitedAnswers()) == AwaitedAnswers()) break;
        socket_->waitForBytesWritten(0);
        if (socket_->bytesAvailable() == 0 && !socket_->waitForReadyRead(Remaining(deadline_))) {
            if (socket_->state() != QAbstractSocket::ConnectedState)
                failBusy(portName, QByteArray::fromStdString(early));
            if (deadline_.hasExpired())
                fail(portName, R::TimedOut,
                     settingsSent ? QStringLiteral("the server did not answer the line settings within %1 s")
                                        .arg(kConnectTimeoutMs / 1000)
                                  : QStringLiteral("the server did not take the COM-PORT-OPTION within %1 s")
                                        .arg(kConnectTimeoutMs / 1000));
        }
        const QByteArray bytes = socket_->readAll();
        telnet_->Receive(bytes.constData(), std::size_t(bytes.size()), early);
        const std::string replies = telnet_->TakeReplies();
        if (!replies.empty()) socket_->write(replies.data(), qint64(replies.size()));
    }
    input_.append(early.data(), qsizetype(early.size()));
}

void NetLine::awaitServerStaying(const QString& portName, int connectMs) {
    const int window = std::clamp(3 * connectMs, kBusyWindowMs, kBusyWindowMaxMs);
    const QDeadlineTimer until(std::min(window, Remaining(deadline_)));
    QByteArray said;
    while (!until.hasExpired() && socket_->state() == QAbstractSocket::ConnectedState) {
        if (socket_->bytesAvailable() == 0 && !socket_->waitForReadyRead(Remaining(until))) break;
        said += socket_->read(inputQueueSize_);
    }
    if (socket_->state() != QAbstractSocket::ConnectedState)
        failBusy(portName, socket_->isReadable() ? said + socket_->readAll() : said);
    // The server stays: what it sent is the line's.
    input_.append(said);
}

void NetLine::failBusy(const QString& portName, const QByteArray& said) {
    const QString shown = QString::fromStdString(ShownServerText(said.toStdString()));
    fail(portName, EComPort::Reason::ServerBusy,
         shown.isEmpty() ? QStringLiteral("the server closed the connection at once")
                         : QStringLiteral("the server closed the connection at once, saying \"%1\"").arg(shown));
}

void NetLine::Close() {
    open_ = false;
    lineCheck_.stop();
    checkSent_ = false;
    input_.clear();
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
        // Closing may come from inside the socket's own signal.
        socket_.release()->deleteLater();
    }
    telnet_.reset();
}

bool NetLine::IsOpen() const { return open_; }

QString NetLine::Description() const {
    const QString framing = address_.framing == NetFraming::Raw ? QStringLiteral("raw TCP")
                                                                : QStringLiteral("RFC 2217");
    const QString to = QStringLiteral("%1:%2").arg(QString::fromStdString(NetHostForName(address_))).arg(address_.port);
    QString text = framing + (address_.tls ? QStringLiteral(" over TLS") : QString()) + QStringLiteral(" to ") + to;
    if (socket_) text += QStringLiteral(" (%1)").arg(socket_->peerAddress().toString());
    if (address_.framing == NetFraming::Rfc2217)
        text += QStringLiteral(", 9600 baud, 8N1, no flow control, DTR and RTS off; the server is asked "
                               "after %1 s of quiet")
                    .arg(lineCheckIdleMs / 1000.0);
    return text;
}

bool NetLine::Write(const char* data, int count) {
    if (!open_ || !socket_) return false;
    if (telnet_) {
        const std::string wire = telnet_->Encode(data, std::size_t(count));
        return socket_->write(wire.data(), qint64(wire.size())) == qint64(wire.size());
    }
    return socket_->write(data, count) == count;
}

qint64 NetLine::BytesToWrite() const {
    if (!socket_) return 0;
    return socket_->bytesToWrite() + socket_->encryptedBytesToWrite();
}

bool NetLine::WaitForBytesWritten(int timeoutMs) {
    return socket_ && socket_->waitForBytesWritten(timeoutMs);
}

qint64 NetLine::Read(char* data, qint64 count) {
    const qint64 taken = std::min<qint64>(count, input_.size());
    std::memcpy(data, input_.constData(), std::size_t(taken));
    input_.remove(0, taken);
    // Room in the queue: take more of what the socket holds.
    if (taken > 0) pump();
    return taken;
}

QString NetLine::ErrorText() const { return socket_ ? socket_->errorString() : QString(); }

void NetLine::pump() {
    if (!socket_) return;
    const qint64 before = input_.size();
    while (input_.size() < inputQueueSize_ && socket_->bytesAvailable() > 0) {
        const QByteArray bytes = socket_->read(inputQueueSize_ - input_.size());
        if (bytes.isEmpty()) break;
        if (telnet_) {
            std::string data;
            telnet_->Receive(bytes.constData(), std::size_t(bytes.size()), data);
            input_.append(data.data(), qsizetype(data.size()));
            const std::string replies = telnet_->TakeReplies();
            if (!replies.empty()) socket_->write(replies.data(), qint64(replies.size()));
        } else {
            input_.append(bytes);
        }
    }
    if (input_.size() > before) emit readyRead();
}

void NetLine::onSocketReadyRead() {
    // Anything from the server shows it is there.
    if (open_ && telnet_) {
        checkSent_ = false;
        lineCheck_.start(lineCheckIdleMs);
    }
    pump();
}

void NetLine::onLineCheck() {
    if (!open_ || !socket_ || !telnet_) return;
    // Bytes the reader has not taken yet: an answer may wait behind them.
    if (input_.size() >= inputQueueSize_ || socket_->bytesAvailable() > 0) {
        checkSent_ = false;
        lineCheck_.start(lineCheckIdleMs);
        return;
    }
    if (!checkSent_) {
        // A Telnet command to the server: it never reaches the controller,
        // so a dialogue on the line goes on around it.
        const std::string check = telnet_->LineCheck();
        socket_->write(check.data(), qint64(check.size()));
        checkSent_ = true;
        lineCheck_.start(lineCheckAnswerMs);
        return;
    }
    lostDetail_ = QStringLiteral("the server gave no answer to the line check within %1 s")
                      .arg(lineCheckAnswerMs / 1000.0);
    emit lost();
}

void NetLine::onSocketGone() {
    if (!open_) return;
    // Bytes that came before the end are still offered.
    // A wait that timed out, or a TLS warning, leaves a line that still works.
    if (socket_ && socket_->state() == QAbstractSocket::ConnectedState &&
        socket_->error() != QAbstractSocket::RemoteHostClosedError &&
        socket_->error() != QAbstractSocket::NetworkError)
        return;
    pump();
    if (lostDetail_.isEmpty() && socket_) lostDetail_ = socket_->errorString();
    emit lost();
}

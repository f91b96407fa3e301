/*
 * Opens a network line and then serves it as a serial port. The opening resolves the host, tries
 * each address in turn and adds TLS when the scheme asks. It then either negotiates RFC 2217
 * through the Telnet codec or, for raw TCP, waits a short window to see whether the server closes
 * at once. step_ says where the opening stands, and every socket or timer callback checks it
 * first, so a late signal from an earlier step or attempt does nothing. Open drives the steps
 * through blocking waits and throws on failure; OpenAsync leaves them to the event loop and emits
 * opened or openFailed.
 */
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
#include <utility>

namespace {
// The name is masked first, so credentials typed into it never reach the failure text.
EComPort NetFailure(const QString& portName, EComPort::Reason reason, const QString& why) {
    const QString shown = QString::fromStdString(MaskNetCredentials(portName.toStdString()));
    return EComPort(QStringLiteral("Unable to open network port %1: %2").arg(shown, why).toStdString(), 0,
                    reason);
}

// Never negative, so it can be passed as a timeout to the socket's waits; 0 means the deadline has
// passed, which waitStep checks first.
int Remaining(const QDeadlineTimer& deadline) {
    return int(std::max<qint64>(0, deadline.remainingTime()));
}

// File-wide, so SetLineCheckTimes changes the times for every line, open ones included, from their
// next timer start.
int lineCheckIdleMs = NetLine::kLineCheckIdleMs;
int lineCheckAnswerMs = NetLine::kLineCheckAnswerMs;
// Whole seconds by integer division: 10000 ms reads "10 s".
QString Within() { return QStringLiteral("%1 s").arg(NetLine::kConnectTimeoutMs / 1000); }
} // namespace

void NetLine::SetLineCheckTimes(int idleMs, int answerMs) {
    lineCheckIdleMs = idleMs;
    lineCheckAnswerMs = answerMs;
}

// deadlineTimer_ and busyTimer_ only run for OpenAsync; Open checks deadline_ and busyUntil_
// itself in waitStep.
NetLine::NetLine(int inputQueueSize, QObject* parent) : QObject(parent), inputQueueSize_(inputQueueSize) {
    lineCheck_.setSingleShot(true);
    connect(&lineCheck_, &QTimer::timeout, this, &NetLine::onLineCheck);
    // A child by name, so that a test can drive the opening's deadline.
    deadlineTimer_.setParent(this);
    deadlineTimer_.setObjectName(QStringLiteral("openingDeadline"));
    deadlineTimer_.setSingleShot(true);
    connect(&deadlineTimer_, &QTimer::timeout, this, &NetLine::onDeadline);
    busyTimer_.setSingleShot(true);
    connect(&busyTimer_, &QTimer::timeout, this, &NetLine::onBusyWindowOver);
}

NetLine::~NetLine() { Close(); }

// Close first ends any earlier opening and bumps attempt_, so a lookup answer or signal left from
// it is ignored. A bad name throws here, before any network traffic, for both Open and OpenAsync.
void NetLine::begin(const QString& portName) {
    Close();
    const NetAddressParse parsed = ParseNetAddress(portName.toStdString());
    if (!parsed.address)
        throw NetFailure(portName, EComPort::Reason::BadNetworkName,
                         QString::fromLatin1(NetNameRefusalCode(parsed.refusal)));
    address_ = *parsed.address;
    portName_ = portName;
    input_.clear();
    lostDetail_.clear();
    checkSent_ = false;
    settingsSent_ = false;
    early_.clear();
    said_.clear();
    tlsRefusal_.clear();
    failure_.reset();
    // One deadline covers the whole opening, from the lookup to the last RFC 2217 answer; each
    // step gets only what earlier steps left.
    deadline_ = QDeadlineTimer(kConnectTimeoutMs);
    step_ = Step::Resolving;
}

// The lookup result goes straight to onResolved, so by the time the loop starts step_ is already
// Connecting, or Idle after a failed lookup. The loop ends when success or failure sets step_ to
// Idle, and a failure stored by failOpening is thrown from here.
void NetLine::Open(const QString& portName) {
    begin(portName);
    blocking_ = true;
    onResolved(attempt_, ResolveNetHost(QString::fromStdString(address_.host)));
    while (step_ != Step::Idle) waitStep();
    blocking_ = false;
    if (failure_) {
        const EComPort failure = *failure_;
        failure_.reset();
        throw failure;
    }
}

// attempt is captured by value: a lookup that answers after Close, or after a new opening began,
// carries an old number and onResolved drops it.
void NetLine::OpenAsync(const QString& portName) {
    begin(portName);
    blocking_ = false;
    deadlineTimer_.start(kConnectTimeoutMs);
    const quint64 attempt = attempt_;
    lookupId_ = ResolveNetHostLater(QString::fromStdString(address_.host), this,
                                    [this, attempt](const NetLookup& lookup) { onResolved(attempt, lookup); });
}

// Open's driver: the socket's waits emit its signals here, which move the
// steps on; what no signal tells (the deadline, the busy window's end) is
// checked after each wait.
void NetLine::waitStep() {
    // An expired deadline ends the opening whatever the step.
    const int left = Remaining(deadline_);
    if (left == 0) return onDeadline();
    switch (step_) {
    case Step::Idle:
    case Step::Resolving:
        return;
    case Step::Connecting:
        // A failure the wait did not tell as a signal is told here, so that
        // the loop does not spin until the deadline.
        if (!socket_->waitForConnected(left) && step_ == Step::Connecting &&
            socket_->state() == QAbstractSocket::UnconnectedState)
            onOpeningError(socket_->error());
        return;
    case Step::Tls:
        // If the wait ends with the socket still connected, the loop waits again with whatever
        // time is left.
        if (!socket_->waitForEncrypted(left) && step_ == Step::Tls &&
            socket_->state() != QAbstractSocket::ConnectedState)
            tlsFailed();
        return;
    case Step::ComPort:
        // Each wait may end the opening (the signals it emits): the socket
        // may be gone after it.
        socket_->waitForBytesWritten(0);
        if (step_ != Step::ComPort) return;
        // Bytes already buffered are handled without a wait.
        if (socket_->bytesAvailable() > 0) return onOpeningReadyRead();
        if (!socket_->waitForReadyRead(left) && step_ == Step::ComPort &&
            socket_->state() != QAbstractSocket::ConnectedState)
            onOpeningGone();
        return;
    case Step::BusyWait: {
        // The busy window has its own deadline, never later than the opening's. When the window is
        // over, the line opens if the socket stayed.
        const int busy = Remaining(busyUntil_);
        if (busy == 0) return onBusyWindowOver();
        if (socket_->bytesAvailable() > 0) return onOpeningReadyRead();
        if (!socket_->waitForReadyRead(busy) && step_ == Step::BusyWait &&
            socket_->state() != QAbstractSocket::ConnectedState)
            onOpeningGone();
        return;
    }
    }
}

// An answer for an older attempt, or one that arrives after the opening moved on, is dropped. A
// failed lookup gives e.g. "host x not found (reason)", with the parenthesis only when the lookup
// gave an error text.
void NetLine::onResolved(quint64 attempt, const NetLookup& lookup) {
    if (attempt != attempt_ || step_ != Step::Resolving) return;
    lookupId_ = -1;
    if (lookup.addresses.isEmpty())
        return failOpening(EComPort::Reason::HostNotFound,
                    QStringLiteral("host %1 not found%2")
                        .arg(QString::fromStdString(address_.host),
                             lookup.error.isEmpty() ? QString() : QStringLiteral(" (") + lookup.error + ')'));
    addresses_ = lookup.addresses;
    nextAddress_ = 0;
    lastError_ = QAbstractSocket::SocketTimeoutError;
    lastErrorText_.clear();
    step_ = Step::Connecting;
    // Started once for all the addresses, so connectMs_ includes the time spent on any address
    // that failed before the one that connected.
    connecting_.start();
    connectNext();
}

// Once the list is used up, the last address's error names the failure: with two addresses, the
// first refused and the second unreachable, the report is NoRoute.
void NetLine::connectNext() {
    using R = EComPort::Reason;
    if (nextAddress_ >= addresses_.size()) {
        switch (lastError_) {
        case QAbstractSocket::ConnectionRefusedError:
            return failOpening(R::Refused, QStringLiteral("connection refused"));
        case QAbstractSocket::SocketTimeoutError:
            return failOpening(R::TimedOut, QStringLiteral("no connection within ") + Within());
        case QAbstractSocket::NetworkError:
            return failOpening(R::NoRoute, QStringLiteral("no route to the host (%1)").arg(lastErrorText_));
        default:
            return failOpening(R::Other, lastErrorText_);
        }
    }
    // A fresh socket for each address; onOpeningError dropped the one before. The read buffer
    // bound keeps the socket from holding more than one queue's worth.
    socket_ = std::make_unique<QSslSocket>();
    // Bounded: a server faster than the reader waits in its own buffers.
    socket_->setReadBufferSize(inputQueueSize_);
    QSslSocket* socket = socket_.get();
    connect(socket, &QAbstractSocket::connected, this, &NetLine::onConnected);
    connect(socket, &QAbstractSocket::errorOccurred, this, &NetLine::onOpeningError);
    connect(socket, &QAbstractSocket::disconnected, this, &NetLine::onOpeningGone);
    connect(socket, &QIODevice::readyRead, this, &NetLine::onOpeningReadyRead);
    connect(socket, &QSslSocket::sslErrors, this, &NetLine::onSslErrors);
    connect(socket, &QSslSocket::encrypted, this, &NetLine::onEncrypted);
    // nextAddress_ moves past this address now, so an error callback goes on to the one after it.
    socket->connectToHost(addresses_.at(nextAddress_++), address_.port);
}

void NetLine::onConnected() {
    if (step_ != Step::Connecting) return;
    connectMs_ = int(connecting_.elapsed());
    // A card's grant goes out at once, not with the next segment.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    comport_os::SetKeepAlive(socket_->socketDescriptor(), kKeepAliveIdleS, kKeepAliveIntervalS,
                             kKeepAliveProbes);
    if (address_.tls)
        startTls();
    else
        afterSecured();
}

void NetLine::onOpeningError(QAbstractSocket::SocketError error) {
    switch (step_) {
    case Step::Connecting:
        // An error after the deadline counts as a timeout, so when the remaining addresses are
        // skipped connectNext reports TimedOut.
        lastError_ = deadline_.hasExpired() ? QAbstractSocket::SocketTimeoutError : error;
        lastErrorText_ = socket_->errorString();
        dropSocket();
        // The next address, if any, gets what is left of the time.
        if (deadline_.hasExpired()) nextAddress_ = addresses_.size();
        return connectNext();
    case Step::Tls:
        return tlsFailed();
    case Step::ComPort:
    case Step::BusyWait:
        // During RFC 2217 negotiation or the busy window, an error that leaves the socket
        // connected does not end the opening.
        if (socket_->state() != QAbstractSocket::ConnectedState) onOpeningGone();
        return;
    case Step::Idle:
    case Step::Resolving:
        return;
    }
}

void NetLine::onOpeningGone() {
    switch (step_) {
    case Step::Tls:
        return tlsFailed();
    case Step::ComPort: {
        // The server's words may come in the same read as its close: they
        // are still in the socket's buffer.
        if (socket_->isReadable()) {
            const QByteArray rest = socket_->readAll();
            telnet_->Receive(rest.constData(), std::size_t(rest.size()), early_);
        }
        // A server that closes during RFC 2217 negotiation is reported as busy, with the data
        // bytes it sent before closing.
        return failBusy(QByteArray::fromStdString(early_));
    }
    case Step::BusyWait:
        // said_ plus any unread bytes, so the server's parting words are shown.
        return failBusy(socket_->isReadable() ? said_ + socket_->readAll() : said_);
    default:
        return;
    }
}

void NetLine::onOpeningReadyRead() {
    // In the busy window bytes are kept, not passed on: if the server closes they become its
    // message, and if it stays they become the line's first input.
    if (step_ == Step::BusyWait) {
        said_ += socket_->readAll();
        return;
    }
    if (step_ != Step::ComPort) return;
    const QByteArray bytes = socket_->readAll();
    // The codec separates Telnet commands from data; data collects in early_ until negotiation
    // ends, and any replies the codec owes go back at once.
    telnet_->Receive(bytes.constData(), std::size_t(bytes.size()), early_);
    const std::string replies = telnet_->TakeReplies();
    if (!replies.empty()) socket_->write(replies.data(), qint64(replies.size()));
    advanceComPort();
}

void NetLine::startTls() {
    using R = EComPort::Reason;
    // Settings are read at each TLS opening. A fault in them refuses TLS rather than going on
    // without the site's CA file or pin. A CA file's certificates replace the default authorities.
    tlsSettings_ = LoadNetworkSettings();
    if (!tlsSettings_.error.isEmpty()) return failOpening(R::TlsRefused, tlsSettings_.error);
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!tlsSettings_.caFile.isEmpty()) {
        const QList<QSslCertificate> authorities = QSslCertificate::fromPath(tlsSettings_.caFile);
        if (authorities.isEmpty())
            return failOpening(R::TlsRefused, QStringLiteral("no certificate in the CA file %1").arg(tlsSettings_.caFile));
        config.setCaCertificates(authorities);
    }
    socket_->setSslConfiguration(config);
    // The name checked against the certificate is the host as typed, even when it is a literal
    // address.
    socket_->setPeerVerifyName(QString::fromStdString(address_.host));
    step_ = Step::Tls;
    socket_->startClientEncryption();
}

bool NetLine::pinned() const {
    if (!tlsSettings_.pin || !socket_) return false;
    // Compares the peer certificate's SHA-256 digest with the 32-byte pin; with no pin or no
    // socket the line is never pinned.
    const QByteArray digest = socket_->peerCertificate().digest(QCryptographicHash::Sha256);
    return digest.size() == 32 && std::memcmp(digest.constData(), tlsSettings_.pin->data(), 32) == 0;
}

// A pinned certificate stands in for the authorities: its chain and name
// errors are let through for that certificate alone, nothing else is.
void NetLine::onSslErrors(const QList<QSslError>& errors) {
    if (step_ != Step::Tls) return;
    if (pinned()) {
        socket_->ignoreSslErrors(errors);
        return;
    }
    // Only the first error is kept for the message. The errors are not ignored, so Qt ends the
    // handshake and tlsFailed reports it.
    tlsRefusal_ = errors.isEmpty() ? QString() : errors.first().errorString();
}

void NetLine::onEncrypted() {
    if (step_ != Step::Tls) return;
    // A pin must match even when the chain verified: a certificate the authorities accept, but
    // that is not the pinned one, is refused.
    if (tlsSettings_.pin && !pinned()) return failNotPinned();
    afterSecured();
}

void NetLine::failNotPinned() {
    failOpening(EComPort::Reason::TlsRefused,
                QStringLiteral("TLS refused: the server's certificate is not the one pinned in %1").arg(tlsSettings_.path));
}

void NetLine::tlsFailed() {
    using R = EComPort::Reason;
    // The checks go from the most specific reason down: a certificate that was received but not
    // pinned, then a recorded verification error, then the deadline, then the socket's own error
    // text.
    if (tlsSettings_.pin && !pinned() && !socket_->peerCertificate().isNull()) return failNotPinned();
    if (!tlsRefusal_.isEmpty()) return failOpening(R::TlsRefused, QStringLiteral("TLS refused: ") + tlsRefusal_);
    // The handshake's wait ran out (Open's wait says so as an error).
    if (deadline_.hasExpired() || socket_->error() == QAbstractSocket::SocketTimeoutError) return onDeadline();
    failOpening(R::TlsRefused, QStringLiteral("TLS refused: ") + socket_->errorString());
}

void NetLine::afterSecured() {
    // The codec's start message opens negotiation; bytes that came with the handshake are handled
    // now rather than on a later readyRead.
    if (address_.framing == NetFraming::Rfc2217) {
        step_ = Step::ComPort;
        telnet_ = std::make_unique<TelnetComPortCodec>();
        socket_->write(QByteArray::fromStdString(telnet_->Start()));
        if (socket_->bytesAvailable() > 0) onOpeningReadyRead();
        return;
    }
    // Raw TCP has no opening to see a busy server in: the line waits this
    // long, or three times the time the connection took, for it to close.
    const int window = std::min(std::clamp(3 * connectMs_, kBusyWindowMs, kBusyWindowMaxMs), Remaining(deadline_));
    step_ = Step::BusyWait;
    busyUntil_ = QDeadlineTimer(window);
    // Open has no event loop to fire busyTimer_; waitStep watches busyUntil_ instead.
    if (!blocking_) busyTimer_.start(window);
    if (socket_->bytesAvailable() > 0) onOpeningReadyRead();
}

void NetLine::advanceComPort() {
    using R = EComPort::Reason;
    // The line settings go out once, after the server accepts the COM-PORT-OPTION; settingsSent_
    // keeps a later read from sending them again.
    if (telnet_->ComPortAccepted() && !settingsSent_) {
        socket_->write(QByteArray::fromStdString(telnet_->LineSettings()));
        settingsSent_ = true;
    }
    if (telnet_->Failed()) return failOpening(R::NotComPortServer, QStringLiteral("broken Telnet framing"));
    if (telnet_->ComPortRefused())
        return failOpening(R::NotComPortServer, QStringLiteral("the server refused the COM-PORT-OPTION (RFC 2217)"));
    if (telnet_->SettingRefused())
        return failOpening(R::NotComPortServer, QStringLiteral("the server set other line settings than 9600 8N1"));
    // Success needs every AwaitedAnswers bit. Data that arrived during negotiation goes into
    // input_ first, ahead of anything pump reads.
    if (settingsSent_ && (telnet_->Answered() & AwaitedAnswers()) == AwaitedAnswers()) {
        input_.append(early_.data(), qsizetype(early_.size()));
        early_.clear();
        succeed();
    }
}

void NetLine::onBusyWindowOver() {
    if (step_ != Step::BusyWait) return;
    // The window is over but the socket has gone: that is reported as busy, with what the server
    // said.
    if (socket_->state() != QAbstractSocket::ConnectedState) return onOpeningGone();
    // The server stays: what it sent is the line's.
    input_.append(said_);
    said_.clear();
    succeed();
}

void NetLine::onDeadline() {
    using R = EComPort::Reason;
    switch (step_) {
    case Step::Idle:
        return;
    case Step::Resolving:
    case Step::Connecting:
        return failOpening(R::TimedOut, QStringLiteral("no connection within ") + Within());
    case Step::Tls:
        return failOpening(R::TimedOut, QStringLiteral("no TLS handshake within ") + Within());
    case Step::ComPort:
        return failOpening(R::TimedOut, settingsSent_
                                     ? QStringLiteral("the server did not answer the line settings within ") + Within()
                                     : QStringLiteral("the server did not take the COM-PORT-OPTION within ") + Within());
    case Step::BusyWait:
        // For BusyWait the deadline ends the window early, and the line opens if the socket
        // stayed.
        return onBusyWindowOver();
    }
}

void NetLine::failBusy(const QByteArray& said) {
    // When the shown text is empty, the failure uses the plain message without a quote.
    const QString shown = QString::fromStdString(ShownServerText(said.toStdString()));
    failOpening(EComPort::Reason::ServerBusy,
         shown.isEmpty() ? QStringLiteral("the server closed the connection at once")
                         : QStringLiteral("the server closed the connection at once, saying \"%1\"").arg(shown));
}

// Close runs before the failure is stored or emitted, so the line is already reset when a slot on
// openFailed sees it.
void NetLine::failOpening(EComPort::Reason reason, const QString& why) {
    const EComPort failure = NetFailure(portName_, reason, why);
    const bool blocking = blocking_;
    Close();
    if (blocking)
        failure_ = failure;
    else
        emit openFailed(failure);
}

// stopOpening sets step_ to Idle, which ends Open's loop. The opening's slots are swapped for the
// open line's: readyRead now fills the queue, and both disconnection and error lead to
// onSocketGone.
void NetLine::succeed() {
    stopOpening();
    socket_->disconnect(this);
    connect(socket_.get(), &QIODevice::readyRead, this, &NetLine::onSocketReadyRead);
    connect(socket_.get(), &QAbstractSocket::disconnected, this, &NetLine::onSocketGone);
    connect(socket_.get(), &QAbstractSocket::errorOccurred, this, &NetLine::onSocketGone);
    open_ = true;
    // Only RFC 2217 lines get the idle check, since a raw line has no telnet_.
    if (telnet_) lineCheck_.start(lineCheckIdleMs);
    // Bytes that came with the opening's answers wait in the queue.
    pump();
    // open_ is checked again because pump's readyRead may reach a slot that closes the line; then
    // opened is not emitted.
    if (!blocking_ && open_) emit opened();
}

void NetLine::stopOpening() {
    // Bumping attempt_ makes stale any callback captured for this opening, and the lookup, if one
    // is pending, is aborted.
    ++attempt_;
    step_ = Step::Idle;
    deadlineTimer_.stop();
    busyTimer_.stop();
    AbortNetLookup(std::exchange(lookupId_, -1));
}

// The socket goes later: this may run inside one of its own signals.
void NetLine::dropSocket() {
    if (!socket_) return;
    socket_->disconnect(this);
    socket_->abort();
    // socket_ is empty at once, so later checks see no socket, while the object lives on until the
    // event loop deletes it.
    socket_.release()->deleteLater();
}

// Ends any opening without emitting openFailed, drops queued input and leaves address_ and
// portName_ as they were.
void NetLine::Close() {
    stopOpening();
    open_ = false;
    lineCheck_.stop();
    checkSent_ = false;
    input_.clear();
    // Closing may come from inside the socket's own signal.
    dropSocket();
    telnet_.reset();
}

bool NetLine::IsOpen() const { return open_; }

// The peer address appears only while a socket exists. The check time is shown in seconds: 30000
// ms reads "30 s".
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

// Returns false when the line is not open, or when the socket queued fewer bytes than given. On
// RFC 2217 lines the encoded buffer is what must be queued whole.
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
    // Includes bytes still waiting for encryption, so a TLS line does not look drained while data
    // is still pending.
    return socket_->bytesToWrite() + socket_->encryptedBytesToWrite();
}

bool NetLine::WaitForBytesWritten(int timeoutMs) {
    return socket_ && socket_->waitForBytesWritten(timeoutMs);
}

// Reads only from the queue, never waiting on the socket; an empty queue or a count of 0 returns
// 0. Taking bytes makes room, which pump fills at once.
qint64 NetLine::Read(char* data, qint64 count) {
    const qint64 taken = std::min<qint64>(count, input_.size());
    std::memcpy(data, input_.constData(), std::size_t(taken));
    input_.remove(0, taken);
    // Room in the queue: take more of what the socket holds.
    if (taken > 0) pump();
    return taken;
}

QString NetLine::ErrorText() const { return socket_ ? socket_->errorString() : QString(); }

// Each read is sized to the room left in the queue: with inputQueueSize_ 4096 and 4000 bytes
// queued, it asks for 96. The loop runs until the queue is full or the socket is empty, and
// readyRead is emitted once, only if data was added.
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

// There are three outcomes. Data still waiting restarts the idle wait. A quiet line gets one check
// and the shorter answer wait. A second expiry with the check still unanswered reports the line
// lost. Any byte from the server clears checkSent_ in onSocketReadyRead.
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
    // Set before lost, so that onSocketGone keeps this text rather than the socket's error string.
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
    // Bytes still in the socket reach the queue, and readyRead is emitted for them, before lost
    // is.
    pump();
    if (lostDetail_.isEmpty() && socket_) lostDetail_ = socket_->errorString();
    emit lost();
}

#include "comport.h"

#include "byte_trace.h"
#include "net_address.h"
#include "net_line.h"
#include "os_port.h"
#include "port_failure.h"
#include "port_names.h"
#include "port_trace.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QSerialPort>

#include <algorithm>
#include <exception>

TCustomComPort::TCustomComPort(QObject* owner)
    : QObject(owner), serial_(new QSerialPort(this)),
      claim_(std::make_unique<comport_os::PortClaim>()) {
    // Received characters are noted at once and offered to the handler from
    // the event loop (see deliverNotification).
    connect(serial_, &QSerialPort::readyRead, this, &TCustomComPort::noteArrival);
    connect(serial_, &QSerialPort::readyRead, this, &TCustomComPort::deliverNotification, Qt::QueuedConnection);
    connect(serial_, &QSerialPort::errorOccurred, this,
            [this](QSerialPort::SerialPortError error) { onError(int(error)); });
}

TCustomComPort::~TCustomComPort() {
    Close();
}

void TCustomComPort::SetPort(const QString& name) {
    if (!Connected()) {
        Close(); // an opening under way is for the old name
        port_ = name;
        return;
    }
    Close();
    port_ = name;
    Open();
}

bool TCustomComPort::Connected() const {
    return netOpen_ ? net_->IsOpen() : serial_->isOpen();
}

bool TCustomComPort::IsNetwork() const { return netOpen_; }

bool TCustomComPort::IsEncrypted() const { return netOpen_ && net_->IsTls(); }

KeyRouteCheck TCustomComPort::AskKeyRoute() const {
    const bool inClear = IsNetwork() && !IsEncrypted();
    return CheckKeyRoute(port_, IsNetwork(), IsEncrypted(), inClear ? SiteKeyInClearAllowance() : KeyInClearAllowance{});
}

void TCustomComPort::Open() {
    if (Connected()) return;
    Close(); // an opening under way gives way to this one
    try {
        openLine();
    } catch (const EComPort& e) {
        openFailed(e);
        throw;
    }
    lineOpened();
}

TCustomComPort::OpenStart TCustomComPort::OpenAsync() {
    if (Connected()) return OpenStart::Opened;
    if (Opening()) return OpenStart::Opening;
    try {
        if (port_.trimmed().isEmpty() || !IsNetworkPortName(port_.toStdString())) {
            openLine(); // a local port opens at once
            lineOpened();
            return OpenStart::Opened;
        }
        netLine().OpenAsync(port_); // on to onNetworkOpened or onNetworkOpenFailed
    } catch (const EComPort& e) {
        openFailed(e);
        throw;
    }
    return OpenStart::Opening;
}

bool TCustomComPort::Opening() const { return net_ && net_->Opening(); }

void TCustomComPort::lineOpened() {
    TraceLineOpened(port_, netOpen_ ? net_->Description()
                                    : QStringLiteral("9600 baud, 8N1, no flow control, DTR and RTS off"));
    emit LineOpened(port_);
}

void TCustomComPort::openFailed(const EComPort& failure) {
    TraceOpenFailed(QString::fromStdString(MaskNetCredentials(port_.toStdString())), failure);
}

void TCustomComPort::onNetworkOpened() {
    netLineOpened();
    lineOpened();
    emit OpenEnded(port_, std::nullopt);
}

void TCustomComPort::onNetworkOpenFailed(const EComPort& failure) {
    openFailed(failure);
    emit OpenEnded(port_, failure);
}

void TCustomComPort::openLine() {
    // A name of nothing but blanks is not tried: it names no port.
    if (port_.trimmed().isEmpty()) throw ClaimFailure(port_, 0);
    if (IsNetworkPortName(port_.toStdString())) {
        openNetworkLine();
        return;
    }
    const QString path = SystemPortPath(port_);
    // The claim comes first: the system's answer to it tells "no such device",
    // "no access" and "busy" apart, and a refused claim leaves the line as the
    // holder set it.
    if (const int code = claim_->Acquire(path)) throw ClaimFailure(port_, code);
    if (const int code = claim_->LineError()) {
        claim_->Release();
        throw PortFailure(PortStep::CheckLine, code);
    }
    serial_->setPortName(path);
    serial_->setBaudRate(QSerialPort::Baud9600);
    serial_->setDataBits(QSerialPort::Data8);
    serial_->setParity(QSerialPort::NoParity);
    serial_->setStopBits(QSerialPort::OneStop);
    serial_->setFlowControl(QSerialPort::NoFlowControl);
    serial_->setReadBufferSize(kInputQueueSize);
    if (!serial_->open(QIODevice::ReadWrite)) {
        const QSerialPort::SerialPortError qtError = serial_->error();
        // A refused lock file is told apart by whether its name could be made.
        const int code = qtError == QSerialPort::PermissionError
                             ? comport_os::LockFileNameError(path)
                             : claim_->LineError();
        claim_->Release();
        throw PortFailure(PortStep::QtOpen, code, qtError);
    }
    // A pseudo-terminal has no modem lines and refuses these; that is fine.
    serial_->setDataTerminalReady(false);
    serial_->setRequestToSend(false);
    serial_->clearError();
    netOpen_ = false;
    startGeneration();
}

// A new opening: queued work of the last one is stale, and the notification
// state starts afresh.
void TCustomComPort::startGeneration() {
    ++generation_;
    notifyStopped_ = false;
    newData_ = false;
    offerAgain_ = false;
    dropPending_ = false;
    emptyReads_ = 0;
}

NetLine& TCustomComPort::netLine() {
    if (!net_) {
        net_ = new NetLine(kInputQueueSize, this);
        connect(net_, &NetLine::readyRead, this, &TCustomComPort::noteArrival);
        connect(net_, &NetLine::readyRead, this, &TCustomComPort::deliverNotification, Qt::QueuedConnection);
        connect(net_, &NetLine::lost, this, &TCustomComPort::onNetworkLost);
        connect(net_, &NetLine::opened, this, &TCustomComPort::onNetworkOpened);
        connect(net_, &NetLine::openFailed, this, &TCustomComPort::onNetworkOpenFailed);
    }
    return *net_;
}

void TCustomComPort::openNetworkLine() {
    netLine().Open(port_); // throws EComPort with the reason
    netLineOpened();
}

void TCustomComPort::netLineOpened() {
    netOpen_ = true;
    startGeneration();
    // Bytes that came with the server's opening answers are offered at once.
    if (net_->BytesAvailable() > 0) {
        noteArrival();
        QMetaObject::invokeMethod(this, &TCustomComPort::deliverNotification, Qt::QueuedConnection);
    }
}

// A connection that drops is a lost line, as a pulled adapter is.
void TCustomComPort::onNetworkLost() {
    if (!Connected() || dropPending_) return;
    dropPending_ = true;
    const quint64 generation = generation_;
    QMetaObject::invokeMethod(
        this, [this, generation] { dropLine(generation); }, Qt::QueuedConnection);
}

void TCustomComPort::Close() {
    if (Opening()) {
        // Nothing was open yet: no closing to tell, and no outcome follows.
        net_->Close();
        TraceEvent(port_, TraceEventKind::Other, QStringLiteral("opening stopped before its outcome"));
    }
    if (!Connected()) return;
    if (netOpen_) {
        net_->Close();
        netOpen_ = false;
        ++generation_;
        TraceLineClosed(port_);
        emit LineClosed(port_);
        return;
    }
    serial_->close();
    claim_->Release();
    ++generation_;
    TraceLineClosed(port_);
    emit LineClosed(port_);
}

void TCustomComPort::WriteStr(const std::string& text) {
    Write(text.data(), int(text.size()));
}

void TCustomComPort::Write(const void* data, int count, WriteSecrecy secrecy) {
    if (!Connected()) throw PortFailure(PortStep::Write, 0, QSerialPort::NotOpenError);
    if (count <= 0) return;
    // Key material never crosses a network in clear, whoever asks.
    if (const KeyRoute route = secrecy == WriteSecrecy::Secret ? AskKeyRoute().route : KeyRoute::Allowed;
        route != KeyRoute::Allowed) {
        EComPort failure(KeyRouteCode(route), 0, EComPort::Reason::Other);
        TraceKeyWriteRefused(port_);
        emit WriteFailed(port_);
        throw failure;
    }
    TraceSent(port_, data, count, secrecy == WriteSecrecy::Secret);
    if (secrecy == WriteSecrecy::Secret)
        emit Sending({}, count);
    else
        emit Sending(QByteArray(static_cast<const char*>(data), count), 0);
    const auto fail = [this](bool timedOut = false) {
        const int code = claim_->LineError();
        const QSerialPort::SerialPortError qtError =
            timedOut ? QSerialPort::TimeoutError : serial_->error();
        // What did not leave is dropped, so it cannot go out later unasked.
        if (serial_->isOpen()) serial_->clear(QSerialPort::Output);
        EComPort failure = PortFailure(PortStep::Write, code, qtError);
        TraceWriteFailed(port_, failure, timedOut);
        emit WriteFailed(port_);
        return failure;
    };
    QDeadlineTimer deadline(1000 + 100 * qint64(count));
    if (netOpen_) {
        const auto netFail = [this](bool timedOut) {
            EComPort failure = PortFailure(PortStep::Write, 0,
                                           timedOut ? QSerialPort::TimeoutError : QSerialPort::WriteError);
            TraceWriteFailed(port_, failure, timedOut);
            emit WriteFailed(port_);
            return failure;
        };
        if (!net_->Write(static_cast<const char*>(data), count)) throw netFail(false);
        while (Connected() && net_->BytesToWrite() > 0) {
            if (deadline.hasExpired()) throw netFail(true);
            net_->WaitForBytesWritten(int(deadline.remainingTime()));
        }
        if (!Connected()) throw netFail(false);
        TraceWritten(); // the bytes are out: their record follows
        return;
    }
    if (serial_->write(static_cast<const char*>(data), count) != count) throw fail();
    // readyRead may be emitted while we wait here; it only queues a notification.
    while (serial_->bytesToWrite() > 0) {
        if (deadline.hasExpired()) throw fail(true);
        if (inputQueueFull()) {
            // QSerialPort's wait reads before it writes and gives up on a full
            // input queue; wait for room on the line alone and hand the bytes
            // over directly.
            using LineWait = comport_os::PortClaim::LineWait;
            const LineWait wait = claim_->WaitWritable(int(deadline.remainingTime()));
            if (wait == LineWait::Failed) throw fail();
            if (wait == LineWait::Writable && !serial_->flush()) throw fail();
            continue;
        }
        if (!serial_->waitForBytesWritten(int(deadline.remainingTime())) && !inputQueueFull())
            throw fail(deadline.hasExpired());
        // The bytes are on their way: the trace's records of them (and of what
        // came before) are written now, after the line has them.
        TraceWritten();
    }
    TraceWritten();
}

bool TCustomComPort::inputQueueFull() const {
    if (netOpen_) return net_->BytesAvailable() >= kInputQueueSize;
    return serial_->bytesAvailable() >= kInputQueueSize;
}

int TCustomComPort::ReadStr(std::string& out, int count) {
    const int got = readUntraced(out, count);
    TraceReceived(port_, out.data(), got);
    return got;
}

int TCustomComPort::readUntraced(std::string& out, int count) {
    out.clear();
    if (!Connected()) throw PortFailure(PortStep::Read, 0, QSerialPort::NotOpenError);
    if (count <= 0) return 0;
    out.resize(std::size_t(count));
    const qint64 got = netOpen_ ? net_->Read(out.data(), count) : serial_->read(out.data(), count);
    if (got < 0) {
        out.clear();
        throw PortFailure(PortStep::Read, claim_->LineError(), serial_->error());
    }
    out.resize(std::size_t(got));
    bytesRead_ += quint64(got);
    return int(got);
}

std::optional<char> TCustomComPort::ReadChar() {
    try {
        std::string one;
        if (ReadStr(one, 1) == 1) return one[0];
    } catch (const EComPort&) {
    }
    return std::nullopt;
}

int TCustomComPort::InputCount() const {
    if (!Connected()) return 0;
    return int(netOpen_ ? net_->BytesAvailable() : serial_->bytesAvailable());
}

void TCustomComPort::noteArrival() {
    emptyReads_ = 0;
    newData_ = true;
    ++queuedDeliveries_; // the queued connection's, for this very signal
}

// Queued by every arrival of characters, and by a notification that leaves
// some to offer again: readyRead can come from inside a write (QSerialPort
// reads while it waits for the write), and the handler must not run there,
// nor inside itself (a handler that shows a box runs the event loop). Only
// the last of those queued so far offers what is waiting then, so that a
// flood, which brings characters during every grant's write, does not grow
// the queue; one that finds nothing new to offer does nothing.
void TCustomComPort::deliverNotification() {
    if (--queuedDeliveries_ > 0) return;
    if (inHandler_ || notifyStopped_ || !OnRxChar || !Connected()) return;
    if (!newData_ && !offerAgain_) return;
    // What is waiting now and no more: a flood is taken a chunk at a time.
    const int count = std::min(InputCount(), kInputQueueSize);
    if (count <= 0) return;

    newData_ = false;
    offerAgain_ = false;
    const quint64 readBefore = bytesRead_;
    const quint64 generation = generation_;
    const TSyncMethod sync = SyncMethod;
    const QPointer<TCustomComPort> alive(this);
    std::exception_ptr failure;
    inHandler_ = true;
    try {
        OnRxChar(this, count);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) { // the handler destroyed its port
        if (failure && sync == smWindowSync) std::rethrow_exception(failure);
        return;
    }
    inHandler_ = false;

    if (failure && sync == smThreadSync) {
        // This port stays silent until it is closed and opened again; the
        // failure is not shown.
        if (generation == generation_) notifyStopped_ = true;
        return;
    }
    // Characters still waiting are offered again if the handler took some or
    // more came meanwhile; a handler that takes nothing is asked again only
    // when new characters arrive, so it cannot spin.
    const int left = InputCount();
    if ((bytesRead_ != readBefore || left < count || newData_) && left > 0) {
        offerAgain_ = true;
        ++queuedDeliveries_;
        QMetaObject::invokeMethod(this, &TCustomComPort::deliverNotification, Qt::QueuedConnection);
    }
    if (failure) std::rethrow_exception(failure); // on to the application's error display
}

// QSerialPort reports a vanished device (adapter pulled, pty master closed)
// over and over until the port is closed. The first report closes the port,
// once control is back in the event loop, since it may come from inside a
// write.
//
// It also reports a read that found nothing waiting: the system said the
// line was readable, but the read inside a write's wait had already taken
// the bytes. Such a read error may even switch reading off. A line that still
// answers as a serial line is kept, with reading switched back on; a line
// that is gone fails that check, or keeps failing without giving a byte.
void TCustomComPort::onError(int error) {
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError) return;
    if (!Connected() || dropPending_) return;
    const quint64 generation = generation_;
    if (claim_->LineError() == 0 && ++emptyReads_ < kMaxEmptyReads) {
        serial_->clearError();
        QMetaObject::invokeMethod(
            this,
            [this, generation] {
                // Setting the read buffer size turns QSerialPort's reading back on.
                if (generation == generation_ && Connected())
                    serial_->setReadBufferSize(serial_->readBufferSize());
            },
            Qt::QueuedConnection);
        return;
    }
    dropPending_ = true;
    QMetaObject::invokeMethod(
        this, [this, generation] { dropLine(generation); }, Qt::QueuedConnection);
}

void TCustomComPort::dropLine(quint64 generation) {
    dropPending_ = false;
    if (generation != generation_ || !Connected()) return;
    // A network line says why: closed, reset, or a server gone quiet.
    const QString why = netOpen_ ? net_->LostDetail() : QString();
    TraceEvent(port_, TraceEventKind::Lost, why.isEmpty() ? QString() : QLatin1Char('(') + why + QLatin1Char(')'));
    Close();
    emit LineLost(port_);
}

// A serial line behind a device server: raw TCP or Telnet with the
// COM-PORT-OPTION (RFC 2217), either over TLS. TCustomComPort uses it in place
// of QSerialPort for tcp://, rfc2217://, tcp+tls:// and rfc2217+tls:// names,
// so that everything above the serial layer gets the line unchanged.
#pragma once

#include "comport_error.h"
#include "net_address.h"

#include "net_settings.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>
#include <string>

class QSslSocket;
class QSslError;
class TelnetComPortCodec;
struct NetLookup;

class NetLine : public QObject {
    Q_OBJECT
public:
    // The connect time-out: resolving, connecting, the TLS handshake and the
    // RFC 2217 opening together.
    static constexpr int kConnectTimeoutMs = 5000;
    // Keep-alive: idle, interval, probes. A server gone is noticed within 9 s.
    static constexpr int kKeepAliveIdleS = 3;
    static constexpr int kKeepAliveIntervalS = 2;
    static constexpr int kKeepAliveProbes = 3;
    // An RFC 2217 line with nothing from the server for kLineCheckIdleMs is
    // checked (the server is asked the line's speed); a server that then
    // says nothing for kLineCheckAnswerMs is gone. The keep-alive cannot tell
    // a stopped server whose system still answers for it.
    static constexpr int kLineCheckIdleMs = 3000;
    static constexpr int kLineCheckAnswerMs = 4000;
    // Tests shorten both; lines opened afterwards take them.
    static void SetLineCheckTimes(int idleMs, int answerMs);
    // A device server whose line is taken accepts, says so and closes
    // ("Port already in use"). Raw TCP has no opening to see that in: after
    // connecting, the line waits this long, or three times the time the
    // connection took, up to kBusyWindowMaxMs, for the server to close.
    static constexpr int kBusyWindowMs = 400;
    static constexpr int kBusyWindowMaxMs = 1000;

    explicit NetLine(int inputQueueSize, QObject* parent = nullptr);
    ~NetLine() override;

    // Connects and sets the line up; blocks up to kConnectTimeoutMs. Throws
    // EComPort with the reason (see the network reasons of EComPort::Reason).
    void Open(const QString& portName);
    // The same opening, step by step from the event loop: returns at once,
    // and opened() or openFailed() follows once, within the connect time-out.
    // A name that is no network port's throws EComPort (BadNetworkName) here.
    // Close() stops an opening under way; nothing follows then.
    void OpenAsync(const QString& portName);
    bool Opening() const { return step_ != Step::Idle; }
    void Close();
    bool IsOpen() const;
    bool IsTls() const { return address_.tls; }
    // What the trace says the opening set up.
    QString Description() const;

    // Data bytes in; false when the socket refused them.
    bool Write(const char* data, int count);
    qint64 BytesToWrite() const;
    bool WaitForBytesWritten(int timeoutMs);
    // Data bytes received and not yet read (at most the input queue).
    qint64 BytesAvailable() const { return input_.size(); }
    qint64 Read(char* data, qint64 count);
    QString ErrorText() const;
    // Why the line was lost, for the trace ("the server closed the
    // connection"); empty before.
    QString LostDetail() const { return lostDetail_; }

signals:
    // The end of OpenAsync.
    void opened();
    void openFailed(const EComPort& failure);
    void readyRead();
    // The connection went (closed by the server, reset, keep-alive gave up).
    void lost();

private:
    // The opening's steps. Each ends by starting the next, or in succeed() or
    // failOpening(). The socket's signals drive them: from the event loop for
    // OpenAsync, from the socket's own waits for Open (waitStep).
    enum class Step { Idle, Resolving, Connecting, Tls, ComPort, BusyWait };
    void begin(const QString& portName);
    void waitStep();
    void onResolved(quint64 attempt, const NetLookup& lookup);
    void connectNext();
    void onConnected();
    void onOpeningError(QAbstractSocket::SocketError error);
    void onOpeningGone();
    void onOpeningReadyRead();
    void startTls();
    void onSslErrors(const QList<QSslError>& errors);
    void onEncrypted();
    bool pinned() const;
    void failNotPinned();
    void tlsFailed();
    void afterSecured();
    void advanceComPort();
    // Raw TCP: the server that closes at once is busy (see kBusyWindowMs).
    void onBusyWindowOver();
    void onDeadline();
    void failBusy(const QByteArray& said);
    void failOpening(EComPort::Reason reason, const QString& why);
    void succeed();
    void stopOpening();
    void dropSocket();
    void onSocketReadyRead();
    void onSocketGone();
    void onLineCheck();
    void pump();

    int inputQueueSize_;
    NetAddress address_;
    std::unique_ptr<QSslSocket> socket_;
    std::unique_ptr<TelnetComPortCodec> telnet_;
    QByteArray input_;
    bool open_ = false;
    // The opening under way.
    Step step_ = Step::Idle;
    bool blocking_ = false;  // Open, not OpenAsync: no signal, failure_ instead
    quint64 attempt_ = 0;    // counts openings, so that a stale look-up answer is dropped
    int lookupId_ = -1;      // the system's look-up under way
    QString portName_;
    QList<QHostAddress> addresses_;
    qsizetype nextAddress_ = 0;
    QAbstractSocket::SocketError lastError_ = QAbstractSocket::SocketTimeoutError;
    QString lastErrorText_;
    QElapsedTimer connecting_;
    int connectMs_ = 0;
    NetworkSettings tlsSettings_;
    QString tlsRefusal_;
    bool settingsSent_ = false;
    std::string early_;         // data bytes that came with the opening's answers
    QByteArray said_;           // raw TCP: what the server said in the busy window
    std::optional<EComPort> failure_; // Open's
    QDeadlineTimer deadline_;   // of the opening
    QDeadlineTimer busyUntil_;  // the end of the busy window
    QTimer deadlineTimer_;      // OpenAsync: the deadline in the event loop
    QTimer busyTimer_;          // OpenAsync: the busy window's end
    QTimer lineCheck_;        // RFC 2217: the quiet line's check, then its answer's wait
    bool checkSent_ = false;  // the check is out, its answer awaited
    QString lostDetail_;
};

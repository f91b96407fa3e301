// A serial line behind a device server: raw TCP or Telnet with the
// COM-PORT-OPTION (RFC 2217), either over TLS. TCustomComPort uses it in place
// of QSerialPort for tcp://, rfc2217://, tcp+tls:// and rfc2217+tls:// names,
// so that everything above the serial layer gets the line unchanged.
#pragma once

#include "comport_error.h"
#include "net_address.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class QSslSocket;
class TelnetComPortCodec;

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
    void readyRead();
    // The connection went (closed by the server, reset, keep-alive gave up).
    void lost();

private:
    void connectSocket(const QString& portName);
    void startTls(const QString& portName);
    void openComPort(const QString& portName);
    // Raw TCP: the server that closes at once is busy (see kBusyWindowMs).
    void awaitServerStaying(const QString& portName, int connectMs);
    [[noreturn]] void failBusy(const QString& portName, const QByteArray& said);
    void onSocketReadyRead();
    void onSocketGone();
    void onLineCheck();
    void pump();
    [[noreturn]] void fail(const QString& portName, EComPort::Reason reason, const QString& why);

    int inputQueueSize_;
    NetAddress address_;
    std::unique_ptr<QSslSocket> socket_;
    std::unique_ptr<TelnetComPortCodec> telnet_;
    QByteArray input_;
    bool open_ = false;
    QDeadlineTimer deadline_; // of the opening
    QTimer lineCheck_;        // RFC 2217: the quiet line's check, then its answer's wait
    bool checkSent_ = false;  // the check is out, its answer awaited
    QString lostDetail_;
};

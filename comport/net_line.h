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

signals:
    void readyRead();
    // The connection went (closed by the server, reset, keep-alive gave up).
    void lost();

private:
    void connectSocket(const QString& portName);
    void startTls(const QString& portName);
    void openComPort(const QString& portName);
    void onSocketReadyRead();
    void onSocketGone();
    void pump();
    [[noreturn]] void fail(const QString& portName, EComPort::Reason reason, const QString& why);

    int inputQueueSize_;
    NetAddress address_;
    std::unique_ptr<QSslSocket> socket_;
    std::unique_ptr<TelnetComPortCodec> telnet_;
    QByteArray input_;
    bool open_ = false;
    QDeadlineTimer deadline_; // of the opening
};

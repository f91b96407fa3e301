// Our thin serial layer over QSerialPort, and over a network socket for a
// controller behind a device server (NetLine): the few operations the console
// needs of a serial port, under the names the rest of the program uses.
#pragma once

#include "comport_error.h"
#include "key_route.h"
#include "port_names.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QSerialPort;
class NetLine;
namespace comport_os {
class PortClaim;
}

// How received-characters notifications reach the handler. Both arrive on the
// UI thread from the event loop (never from inside a write), one at a time.
// A notification offers at most the input queue (kInputQueueSize characters):
// what was waiting when it began. Characters the handler leaves unread, or
// that came meanwhile, are offered again in a fresh queued notification, so
// the event loop gets a turn between chunks however fast the line delivers;
// if the handler read nothing, only once new ones arrive. They differ when the
// handler throws: smWindowSync keeps notifying (the characters not yet read
// are offered again) and lets the exception out of the event handler, where
// the application's QApplication::notify override shows it; smThreadSync
// stops notifying until the port is closed and opened again, and shows
// nothing.
enum TSyncMethod { smWindowSync, smThreadSync };

// Whether a write carries key material, which the byte trace must not show.
enum class WriteSecrecy { Plain, Secret };

class TCustomComPort : public QObject {
    Q_OBJECT
public:
    // The port's input queue. QSerialPort takes at most this many received
    // characters ahead of the handler; the system holds back the rest, and a
    // sender faster than the handler with them, so a flood costs no memory.
    static constexpr int kInputQueueSize = 1024;

    explicit TCustomComPort(QObject* owner = nullptr);
    ~TCustomComPort() override; // closes the port

    // "COM1".."COM12" name the first twelve serial ports of the system; any
    // other text is used as the device name exactly as given (see
    // SystemPortPath in port_names.h).
    QString Port() const { return port_; }
    // On an open port a new name closes it and opens it again.
    void SetPort(const QString& name);

    bool Connected() const;
    // Open on a network name (tcp://, rfc2217://, +tls): the line is behind a
    // device server. IsEncrypted: over TLS.
    bool IsNetwork() const;
    bool IsEncrypted() const;
    // Whether a key may go out on this line now (key_route.h). The site's
    // settings are read only for a network line without TLS.
    KeyRouteCheck AskKeyRoute() const;
    // 9600 8N1, no flow control, DTR and RTS inactive, exclusive use.
    // Does nothing if already open. Throws EComPort.
    void Open();
    // The same opening without blocking on a network line. A local port
    // opens (or throws EComPort) at once, as with Open, and Opened is
    // returned. A network name returns Opening at once, and OpenEnded
    // follows once from the event loop, within the network's connect
    // time-out; a name that is no network port's address throws at once.
    // Already open: Opened; already opening: Opening, nothing new starts.
    enum class OpenStart { Opened, Opening };
    OpenStart OpenAsync();
    // An OpenAsync under way.
    bool Opening() const;
    // Does nothing if not open. Stops an opening under way: no OpenEnded
    // follows then.
    void Close();

    // Writes return when the bytes have left. Throw EComPort. The bytes of a
    // Secret write (key material) are masked in the byte trace. A write the
    // open line did not take is also told by WriteFailed.
    void WriteStr(const std::string& text);
    void Write(const void* data, int count, WriteSecrecy secrecy = WriteSecrecy::Plain);
    // Returns at once with at most `count` characters already waiting.
    // Throws EComPort.
    int ReadStr(std::string& out, int count);
    // One character, or nullopt when the read fails or finds nothing: the
    // loader dialogue takes a failed read as a step that appends nothing.
    std::optional<char> ReadChar();
    // Characters received and not yet read; 0 on a closed port. A
    // notification offers at most this many (and at most kInputQueueSize).
    virtual int InputCount() const;

    TSyncMethod SyncMethod = smThreadSync;
    // Received-characters notification: (Sender, Count), Count > 0.
    std::function<void(TCustomComPort* sender, int count)> OnRxChar;

signals:
    // The device went away while open (adapter pulled, line dropped). The
    // port has already been closed when this is emitted.
    void LineLost(const QString& portName);
    // The port was opened, or closed (by the program, or as the line was
    // lost: LineClosed comes before LineLost then).
    void LineOpened(const QString& portName);
    void LineClosed(const QString& portName);
    // A write is about to go out: its bytes, or for a Secret write only how
    // many there are (plain is empty then), so that no listener ever holds
    // key material.
    void Sending(const QByteArray& plain, int secretCount);
    // The end of OpenAsync on a network line: opened (after LineOpened) when
    // failure is empty.
    void OpenEnded(const QString& portName, const std::optional<EComPort>& failure);
    // A write on the open port failed or timed out: the line did not take the
    // bytes. Emitted before the write throws, so that a listener learns of it
    // even where the link's commands swallow the failure.
    void WriteFailed(const QString& portName);

protected:
    // ReadStr without the byte trace's record, for a reader that records the
    // characters as it takes them, so that the trace keeps the order of what
    // was received and what was sent in answer.
    int readUntraced(std::string& out, int count);

private:
    void openLine();
    void openNetworkLine();
    NetLine& netLine();
    void netLineOpened();
    void startGeneration();
    void lineOpened();
    void openFailed(const EComPort& failure);
    void onNetworkOpened();
    void onNetworkOpenFailed(const EComPort& failure);
    void onNetworkLost();
    void noteArrival();
    void onError(int error);
    void deliverNotification();
    void dropLine(quint64 generation);
    bool inputQueueFull() const;

    QString port_ = QStringLiteral("COM1");
    QSerialPort* serial_ = nullptr;
    NetLine* net_ = nullptr; // made on the first network opening
    bool netOpen_ = false;   // this opening is a network line
    std::unique_ptr<comport_os::PortClaim> claim_;
    quint64 generation_ = 0; // counts opens and closes: stale queued work checks it
    quint64 bytesRead_ = 0;  // lets a notification see whether its handler read anything
    bool inHandler_ = false;
    bool newData_ = false;       // characters arrived since the last notification began
    bool offerAgain_ = false;    // a notification left characters to offer again
    int queuedDeliveries_ = 0;   // deliveries queued and not yet run
    bool notifyStopped_ = false; // smThreadSync after a handler failed, until reopened
    bool dropPending_ = false;   // the line is gone; closing is queued
    // Read errors on a line that still works, since the last byte came in;
    // this many in a row count as a lost line.
    int emptyReads_ = 0;
    static constexpr int kMaxEmptyReads = 3;
};

// The plain port, as the loader uses it.
class TComPort : public TCustomComPort {
    Q_OBJECT
public:
    using TCustomComPort::TCustomComPort;
};

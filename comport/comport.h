// Our thin serial layer over QSerialPort: the few operations the console needs
// of a serial port, under the names the rest of the program uses.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <stdexcept>
#include <string>

class QSerialPort;

// A failure of the serial layer. what() is the text shown to the operator
// ("Unable to open com port (win error code: 13)"); reason() tells the window
// which plain explanation to add.
class EComPort : public std::runtime_error {
public:
    enum class Reason {
        NoSuchDevice, // the port does not exist
        AccessDenied, // the device exists but this user may not open it
        Busy,         // another program (or another port object) holds it
        Setting,      // the device refused a line setting
        NotOpen,      // read or write on a closed port
        Io,           // a read or write failed
        Other,
    };
    EComPort(const std::string& text, int code, Reason reason)
        : std::runtime_error(text), code_(code), reason_(reason) {}
    int code() const { return code_; }
    Reason reason() const { return reason_; }

private:
    int code_;
    Reason reason_;
};

// How received-characters notifications reach the handler. Both arrive on the
// UI thread, queued, one at a time. They differ when the handler throws:
// smWindowSync keeps notifying (the characters not yet read are offered again)
// and lets the exception go on to the application's error display;
// smThreadSync stops notifying until the port is closed and opened again, and
// shows nothing.
enum TSyncMethod { smWindowSync, smThreadSync };

class TCustomComPort : public QObject {
    Q_OBJECT
public:
    explicit TCustomComPort(QObject* owner = nullptr);
    ~TCustomComPort() override; // closes the port

    // "COM1".."COM12" name the first twelve serial ports of the system; any
    // other text is used as the device name exactly as given.
    QString Port() const { return port_; }
    // On an open port a new name closes it and opens it again.
    void SetPort(const QString& name);

    bool Connected() const;
    // 9600 8N1, no flow control, DTR and RTS inactive, exclusive use.
    // Does nothing if already open. Throws EComPort.
    void Open();
    // Does nothing if not open.
    void Close();

    // Writes return when the bytes have left. Throw EComPort.
    void WriteStr(const std::string& text);
    void Write(const void* data, int count);
    // Returns at once with at most `count` characters already waiting.
    // Throws EComPort.
    int ReadStr(std::string& out, int count);
    int InputCount() const;

    TSyncMethod SyncMethod = smThreadSync;
    // Received-characters notification: (Sender, Count), Count > 0.
    std::function<void(TCustomComPort* sender, int count)> OnRxChar;

signals:
    // The device went away while open (adapter pulled, line dropped). The
    // port has already been closed when this is emitted.
    void LineLost(const QString& portName);

private:
    void scheduleNotification();
    void deliverNotification();
    void onError(int error);

    QString port_ = QStringLiteral("COM1");
    QSerialPort* serial_ = nullptr;
    bool notifyPending_ = false;
    bool notifyStopped_ = false;
};

// The plain port, as the loader uses it.
class TComPort : public TCustomComPort {
    Q_OBJECT
public:
    using TCustomComPort::TCustomComPort;
};

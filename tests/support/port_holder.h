// Runs port-holder: another process that opens (and may hold) a port.
#pragma once

#include <QProcess>
#include <QString>

class PortHolder {
public:
    struct Attempt {
        bool opened = false;
        QString reason; // "Busy", "AccessDenied", ... when it failed
        int code = 0;
        QString message; // EComPort's text
        QString raw;     // the whole line, for failure messages
    };

    ~PortHolder();

    // Opens `port` in the other process and keeps it open; the attempt tells
    // whether it got the port.
    Attempt hold(const QString& port);
    // Closes the port in the other process and waits for it to end.
    void release();

    // Opens and closes `port` in another process, optionally as another user
    // (the caller must be root).
    static Attempt tryOpen(const QString& port, const QString& asUser = {});
    static QString program();

private:
    QProcess process_;
};

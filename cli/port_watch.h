// One port under watch: the link on it, and its reopening after the port
// went away. An adapter pulled and plugged in again (a jig's by-path name
// that comes back, or leads to a new device) is tried every retry period
// until it opens; the owner hears of the loss and of the return.
#pragma once

#include "comport_error.h"
#include "link_event.h"
#include "turniket.h"
#include "watch_record.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class PortWatch : public QObject {
    Q_OBJECT
public:
    static constexpr int kRetryPeriodMs = 1000;

    // Where the port is now, for a name that does not follow the adapter by
    // itself (a USB serial number: plugged in again, it may be another
    // ttyUSB); nullopt while it is not there.
    using Locate = std::function<std::optional<QString>()>;

    // `given` is the port as the command line names it, `device` what is
    // opened. After a loss the port is sought where `locate` says, or
    // without it under `device` again.
    PortWatch(const QString& given, const QString& device, Locate locate = {},
              int retryPeriodMs = kRetryPeriodMs);
    ~PortWatch() override; // closes the port

    // The first opening: nothing when open, else the operator's explanation
    // (and its kind in `why`). No retry follows a failure here.
    std::optional<QString> Open(EComPort::Reason* why = nullptr);

    TTurniket& Link() { return link_; }
    const QString& Given() const { return given_; }
    // What is open, or was last open.
    const QString& Device() const { return device_; }
    // True from a loss until the port opens again.
    bool Lost() const { return retry_.isActive(); }
    // Drives one reopening attempt, as the retry timer does.
    void TryReopen();

    // Each report of the link, as it comes.
    std::function<void(const LinkEvent&)> OnEvent;
    // The port went away (the link already closed it), or opened again.
    std::function<void(PortChange)> OnChange;

private:
    QString given_;
    QString device_;
    Locate locate_;
    TTurniket link_;
    QTimer retry_;
};

#include "port_watch.h"

#include "port_open.h"

PortWatch::PortWatch(const QString& given, const QString& device, Locate locate, int retryPeriodMs)
    : given_(given), device_(device), locate_(std::move(locate)) {
    link_.SetInvers(isInvers); // the console's setting
    link_.OnEvent = [this](QObject*, const LinkEvent& event) {
        if (OnEvent) OnEvent(event);
    };
    retry_.setInterval(retryPeriodMs);
    connect(&retry_, &QTimer::timeout, this, &PortWatch::TryReopen);
    connect(&link_, &TCustomComPort::LineLost, this, [this] {
        retry_.start();
        if (OnChange) OnChange(PortChange::Lost);
    });
}

PortWatch::~PortWatch() { link_.Close(); }

std::optional<QString> PortWatch::Open(EComPort::Reason* why) { return OpenPortOrExplain(link_, device_, why); }

void PortWatch::TryReopen() {
    // Why it does not open yet (still missing, busy, no access while the
    // system sets the new device up) is not news: the loss was said.
    QString device = device_;
    if (locate_) {
        const std::optional<QString> found = locate_();
        if (!found) return;
        device = *found;
    }
    if (OpenPortOrExplain(link_, device)) return;
    device_ = device;
    retry_.stop();
    if (OnChange) OnChange(PortChange::Back);
}

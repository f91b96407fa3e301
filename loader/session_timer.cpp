/*
 * Backs each SessionTimer with a QTimer, a child of owner, whose timeout calls fired.
 */
#include "session_timer.h"

#include <QPointer>
#include <QTimer>

namespace {

class QtSessionTimer : public SessionTimer {
public:
    QtSessionTimer(int intervalMs, QObject* owner) : timer_(new QTimer(owner)) {
        timer_->setInterval(intervalMs);
        QObject::connect(timer_, &QTimer::timeout, timer_, [this] {
            if (fired) fired();
        });
    }
    // QPointer goes null if owner deletes the QTimer first; Start, Stop and Active then do nothing
    // or report inactive, and deleting null does nothing.
    ~QtSessionTimer() override { delete timer_.data(); }
    void Start() override {
        if (timer_) timer_->start();
    }
    void Stop() override {
        if (timer_) timer_->stop();
    }
    bool Active() const override { return timer_ && timer_->isActive(); }

private:
    QPointer<QTimer> timer_;
};

} // namespace

SessionTimerFactory QtSessionTimers(QObject* owner) {
    return [owner](int intervalMs) { return std::make_unique<QtSessionTimer>(intervalMs, owner); };
}

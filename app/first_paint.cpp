#include "first_paint.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace {

class FirstPaintWatch : public QObject {
public:
    FirstPaintWatch(QWidget* window, std::function<void()> work)
        : QObject(window), window_(window), work_(std::move(work)) {
        // The window itself may never be painted where its children cover it
        // (a scroll area's content): the first paint of any of them counts.
        watched_ << window;
        for (QWidget* child : window->findChildren<QWidget*>()) watched_ << child;
        for (const QPointer<QWidget>& w : watched_) w->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto isWatched = [watched](const QPointer<QWidget>& w) { return w.data() == watched; };
        if (event->type() == QEvent::Paint && std::any_of(watched_.cbegin(), watched_.cend(), isWatched)) {
            for (const QPointer<QWidget>& w : watched_)
                if (w) w->removeEventFilter(this);
            watched_.clear();
            // Queued: the paint event is still being handled here, and the
            // window's children and the flush to the screen follow it.
            QTimer::singleShot(0, window_, [work = std::move(work_)] { work(); });
            deleteLater();
        }
        return false;
    }

private:
    QPointer<QWidget> window_;
    QList<QPointer<QWidget>> watched_;
    std::function<void()> work_;
};

} // namespace

void AfterFirstPaint(QWidget* window, std::function<void()> work) {
    new FirstPaintWatch(window, std::move(work));
}

// The signals that ask the window to end (SIGTERM from kill or a service
// manager, SIGHUP when its terminal goes, SIGINT: Ctrl-C in the terminal
// that started it) turned into a Qt signal on the event loop's thread, so
// that the run ends in order and its evidence says how it ended. On Windows
// no such signal reaches a window program: nothing is watched there.
#pragma once

#include <QObject>
#include <QString>

class EndSignalWatcher : public QObject {
    Q_OBJECT
public:
    // Only one may exist at a time; while it exists, these signals no longer
    // kill the process at once (a second one does, should the end hang).
    explicit EndSignalWatcher(QObject* parent = nullptr);
    ~EndSignalWatcher() override;

signals:
    // "SIGTERM", "SIGHUP", "SIGINT".
    void endRequested(const QString& signalName);

private:
    void onWakeUp();
};

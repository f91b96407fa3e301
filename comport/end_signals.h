// The signals that ask a run to end (SIGTERM from kill or a service manager,
// SIGHUP when its terminal goes, SIGINT: Ctrl-C in the terminal that started
// it; on Windows the console's Ctrl-C, Ctrl-Break and close) turned into a Qt
// signal on the event loop's thread, so that the run ends in order and its
// evidence says how it ended. The window and turnstile-cli watch the same way.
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
    // "SIGTERM", "SIGHUP", "SIGINT"; on Windows "CTRL_C_EVENT",
    // "CTRL_BREAK_EVENT", "CTRL_CLOSE_EVENT".
    void endRequested(const QString& signalName);

private:
    void onWakeUp();
};

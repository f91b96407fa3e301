// OS CORNER of turnstile-cli: whether stdout is a terminal, and Ctrl-C turned
// into a Qt signal. Everything else in the program is portable Qt.
#pragma once

#include <QObject>

namespace cli_os {

bool StdoutIsTerminal();

// Emits interrupted() on the event loop's thread when the user presses
// Ctrl-C (or the process is asked to terminate). Only one may exist at a
// time; while it exists, Ctrl-C no longer kills the process.
class InterruptWatcher : public QObject {
    Q_OBJECT
public:
    explicit InterruptWatcher(QObject* parent = nullptr);
    ~InterruptWatcher() override;

signals:
    void interrupted();

private:
    void onWakeUp();
};

} // namespace cli_os

// One command over the turnstile link: opens the link on the port with the
// console's settings, runs the event loop until the command finishes, the
// line is lost (exit 6) or Ctrl-C is pressed (exit 130), and closes the port
// on every path.
#pragma once

#include "exit_codes.h"
#include "turniket.h"

#include <QEventLoop>
#include <QString>

namespace cli_os {
class InterruptWatcher;
}

class LinkRun : public QObject {
    Q_OBJECT
public:
    LinkRun(const QString& portName, cli_os::InterruptWatcher& interrupt);
    ~LinkRun() override;

    // Opens the link; on failure prints the reason and returns PortOpen.
    ExitCode Open();
    TTurniket& Link() { return link_; }
    const QString& PortName() const { return portName_; }

    // Runs until Finish; the first Finish counts.
    ExitCode Exec();
    void Finish(ExitCode code);
    // Finishes with code after `seconds`, unless finished before.
    void FinishAfter(double seconds, ExitCode code);

private:
    QString portName_;
    TTurniket link_;
    QEventLoop loop_;
    bool finished_ = false;
    ExitCode code_ = ExitCode::Ok;
};

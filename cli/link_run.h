// One command over the turnstile link: opens the link on the port with the
// console's settings, runs the event loop until the command finishes, the
// line is lost (exit 6) or Ctrl-C is pressed (exit 130), and closes the port
// on every path. A line that does not take the command's bytes ends it with
// exit 7. It keeps what went wrong for a JSON record.
#pragma once

#include "comport_error.h"
#include "exit_codes.h"
#include "turniket.h"

#include <QEventLoop>
#include <QString>

#include <optional>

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

    // Called after a command went out: LineStalled, with its reason said,
    // when the line did not take the bytes (the link's commands swallow
    // that); Ok otherwise.
    ExitCode CheckSent();

    // Runs until Finish; the first Finish counts.
    ExitCode Exec();
    void Finish(ExitCode code);
    // Finishes with code after `seconds`, unless finished before.
    void FinishAfter(double seconds, ExitCode code);

    // Prints why the command failed on stderr and keeps it as the reason.
    void Complain(const QString& why);
    const QString& Reason() const { return reason_; }
    // The stable result code for `code`, finer for a port that would not open.
    const char* ResultCode(ExitCode code) const;

private:
    QString portName_;
    TTurniket link_;
    QEventLoop loop_;
    bool finished_ = false;
    ExitCode code_ = ExitCode::Ok;
    QString reason_;
    std::optional<EComPort::Reason> openFailure_;
};

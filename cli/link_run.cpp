/*
 * Wraps a TTurniket link for one command. The constructor wires line loss and Ctrl-C to Finish;
 * Open opens the port; Exec runs the event loop until the first Finish and then closes the port.
 */
#include "link_run.h"

#include "cli_os.h"
#include "console_out.h"
#include "comport_texts.h"
#include "port_open.h"

#include <QTimer>

LinkRun::LinkRun(const QString& portName, cli_os::InterruptWatcher& interrupt)
    : portName_(portName) {
    link_.SetInvers(isInvers); // the console's setting
    connect(&link_, &TCustomComPort::LineLost, this, [this](const QString& name) {
        PrintErr(PortLostLine(name));
        Finish(ExitCode::LineLost);
    });
    connect(&interrupt, &cli_os::InterruptWatcher::interrupted, this,
            [this] { Finish(ExitCode::Interrupted); });
}

LinkRun::~LinkRun() { link_.Close(); }

ExitCode LinkRun::Open() {
    const auto failure = OpenPortOrExplain(link_, portName_);
    if (!failure) return ExitCode::Ok;
    PrintErr(CannotOpenPortText());
    PrintErr(*failure);
    return ExitCode::PortOpen;
}

ExitCode LinkRun::Exec() {
    // A Finish that came before Exec returns at once with its code, without running the loop.
    if (!finished_) loop_.exec();
    link_.Close();
    return code_;
}

void LinkRun::Finish(ExitCode code) {
    // Only the first Finish sets the code; later ones, such as a timer firing after a line loss,
    // are ignored.
    if (finished_) return;
    finished_ = true;
    code_ = code;
    loop_.quit();
}

void LinkRun::FinishAfter(double seconds, ExitCode code) {
    // The timer's context is this object, so it does not fire once the LinkRun is gone.
    QTimer::singleShot(int(seconds * 1000.0), this, [this, code] { Finish(code); });
}

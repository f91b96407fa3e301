#include "link_run.h"

#include "cli_os.h"
#include "cli_texts.h"
#include "console_out.h"
#include "comport_texts.h"
#include "port_open.h"
#include "result_codes.h"

#include <QTimer>

LinkRun::LinkRun(const QString& portName, cli_os::InterruptWatcher& interrupt)
    : portName_(portName) {
    link_.SetInvers(isInvers); // the console's setting
    connect(&link_, &TCustomComPort::LineLost, this, [this](const QString& name) {
        Complain(PortLostLine(name));
        Finish(ExitCode::LineLost);
    });
    connect(&interrupt, &cli_os::InterruptWatcher::interrupted, this,
            [this] { Finish(ExitCode::Interrupted); });
}

LinkRun::~LinkRun() { link_.Close(); }

ExitCode LinkRun::Open() {
    EComPort::Reason why = EComPort::Reason::Other;
    const auto failure = OpenPortOrExplain(link_, portName_, &why);
    if (!failure) return ExitCode::Ok;
    openFailure_ = why;
    PrintErr(CannotOpenPortText());
    Complain(*failure);
    return ExitCode::PortOpen;
}

ExitCode LinkRun::CheckSent() {
    if (!link_.LastWriteFailure()) return ExitCode::Ok;
    Complain(LineStalledText(portName_));
    return ExitCode::LineStalled;
}

ExitCode LinkRun::Exec() {
    if (!finished_) loop_.exec();
    link_.Close();
    return code_;
}

void LinkRun::Finish(ExitCode code) {
    if (finished_) return;
    finished_ = true;
    code_ = code;
    loop_.quit();
}

void LinkRun::FinishAfter(double seconds, ExitCode code) {
    QTimer::singleShot(int(seconds * 1000.0), this, [this, code] { Finish(code); });
}

void LinkRun::Complain(const QString& why) {
    PrintErr(why);
    reason_ = why;
}

const char* LinkRun::ResultCode(ExitCode code) const {
    if (code == ExitCode::PortOpen && openFailure_) return PortOpenResultCode(*openFailure_);
    return ::ResultCode(code);
}

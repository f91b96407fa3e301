#include "flash_dry_run.h"

#include "cli_texts.h"
#include "comport_texts.h"
#include "flash_result.h"
#include "report_lines.h"
#include "turniket.h"

#include <QTimer>

DryRunJob::DryRunJob(const QString& port, int blockCount, double versionTimeoutSeconds, QObject* parent)
    : QObject(parent), portName_(port), versionTimeout_(versionTimeoutSeconds), link_(new TTurniket(this)),
      versionWait_(new QTimer(this)) {
    outcome_.port = port;
    outcome_.blockCount = blockCount;
    link_->SetInvers(isInvers); // the console's setting
    versionWait_->setSingleShot(true);
    connect(versionWait_, &QTimer::timeout, this,
            [this] { finish(FlashResult::VersionSilent, TurniketLine(tsNot)); });
    connect(link_, &TCustomComPort::LineLost, this,
            [this] { finish(FlashResult::LineLost, PortLostLine(portName_)); });
    link_->OnEvent = [this](QObject*, const LinkEvent& event) {
        if (done_) return;
        if (const auto* presence = std::get_if<ControlTurniket>(&event)) {
            // tsNot comes from the link's own 500 ms poll timer.
            if (presence->TurniketStatus == tsOk && !versionWait_->isActive() && outcome_.version.isEmpty())
                askVersion();
            // A boot loader answers no TUR and announces nothing, and the dry
            // run writes nothing to one: silence is all that is known.
            else if (presence->TurniketStatus != tsOk)
                finish(FlashResult::ControllerSilent, DryRunSilentText());
        } else if (const auto* answer = std::get_if<ControlVersion>(&event)) {
            if (!versionWait_->isActive()) return; // not asked yet
            versionWait_->stop();
            outcome_.version = QString::fromLatin1(answer->Ver.data(), qsizetype(answer->Ver.size()));
            finish(FlashResult::Ok, {});
        }
    };
}

void DryRunJob::Start() {
    clock_.start();
    try {
        link_->SetPort(portName_);
        link_->Open();
    } catch (const EComPort& e) {
        const FlashResult result = ResultOfOpenFailure(e);
        const QString reason = OpenFailureReason(e, portName_);
        // Reported from the event loop, so that every job starts first.
        QTimer::singleShot(0, this, [this, result, reason] { finish(result, reason); });
        return;
    }
    try {
        link_->PollTurniket();
    } catch (const std::exception&) {
    }
    sent();
}

void DryRunJob::askVersion() {
    versionWait_->start(int(versionTimeout_ * 1000));
    try {
        link_->RequestVersion();
    } catch (const std::exception&) {
    }
    sent();
}

bool DryRunJob::sent() {
    if (done_) return false;
    if (!link_->LastWriteFailure()) {
        if (link_->Connected()) return true;
        finish(FlashResult::LineLost, PortLostLine(portName_));
        return false;
    }
    finish(FlashResult::LineStalled, QString::fromLatin1(kLineStalledReason));
    return false;
}

void DryRunJob::Abort() { finish(FlashResult::Interrupted, {}); }

void DryRunJob::finish(FlashResult result, const QString& reason) {
    if (done_) return;
    done_ = true;
    versionWait_->stop();
    link_->Close();
    outcome_.result = result;
    outcome_.code = ExitCodeOf(result);
    outcome_.ok = result == FlashResult::Ok;
    outcome_.reason = reason;
    outcome_.seconds = clock_.isValid() ? clock_.elapsed() / 1000.0 : 0;
    emit finished();
}

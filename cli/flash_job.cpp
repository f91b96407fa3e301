/*
 * Drives one port's loading through a LoaderSession and turns its end into a FlashOutcome. Loader
 * events move the stage forward and are passed on, and attemptEnded leads to onEnded. onEnded
 * either finishes or, with an expected version, opens a LinkSession on the same port and compares
 * the answer. Every ending passes through finish, which runs once, fills the outcome and enters
 * Done before emitting finished.
 */
#include "flash_job.h"

#include "comport_texts.h"
#include "loader_texts.h"
#include "report_lines.h"
#include "link_session.h"

#include <QTimer>

#include <algorithm>

FlashJob::FlashJob(const QString& port, int blockCount, QObject* parent, SessionTimerFactory timers)
    : QObject(parent), portName_(port), blockCount_(blockCount),
      session_(new LoaderSession(LineHandOver{}, this, std::move(timers))) {
    outcome_.port = port;
    outcome_.blockCount = blockCount;
    // A failed write in a timer's handler is told by the outcome
    // (LineStalled); nothing else is thrown there.
    session_->HandleException = [](std::exception_ptr) {};
    connect(session_, &LoaderSession::loaderEvent, this, [this](const LoaderEvent& event) {
        emit loaderEvent(event);
        // Ready moves the stage only out of waiting; a ready event in any other stage leaves the
        // stage as it is.
        if (event.kind == LoaderEventKind::BootLoaderReady && stage_ == FlashStage::WaitingForBootLoader)
            enter(FlashStage::Loading);
        if (event.kind == LoaderEventKind::Finished) enter(FlashStage::Settling);
        if (event.kind == LoaderEventKind::BlockConfirmed || event.kind == LoaderEventKind::Finished)
            emit progress(event.confirmed, event.blocks);
        // The time is caught at the first Finished so that the version check is not counted. An ok
        // run that finished at 42.3 s and was checked by 43.1 s reports 42.3.
        if (event.kind == LoaderEventKind::Finished && outcome_.seconds == 0)
            outcome_.seconds = Elapsed();
    });
    connect(session_, &LoaderSession::attemptEnded, this, &FlashJob::onEnded);
}

// Caps the dialogue's block index at the image's count: an index of 121 on a 120-block image gives
// 120.
int FlashJob::Confirmed() const { return std::min(session_->Dialogue().BlockIndex(), blockCount_); }

void FlashJob::ExpectVersion(const QString& version, double timeoutSeconds) {
    expectedVersion_ = version;
    versionTimeout_ = timeoutSeconds;
}

void FlashJob::Start(std::shared_ptr<const FirmwareImage> image) {
    clock_.start();
    try {
        session_->Start(std::move(image), blockCount_, portName_);
        enter(FlashStage::WaitingForBootLoader);
    } catch (const EComPort& e) {
        // The port would not open, or took no "ASP": nothing to wait for.
        // Reported from the event loop, so that every job starts first.
        openFailure_ = e;
        // onEnded reads the stored failure when the session reports that the attempt never
        // started.
        QTimer::singleShot(0, this, [this] { session_->Abort(); });
    }
}

void FlashJob::Abort() {
    if (done_) return;
    // This is set before the session aborts, so onEnded reports Interrupted with the K of N line
    // whatever kind the outcome is.
    aborting_ = true;
    // A version check under way has its link closed here.
    if (link_) link_->Close();
    if (session_->Running())
        session_->Abort(); // reports K of N and closes the port; onEnded follows
    else
        finish(FlashResult::Interrupted, {});
}

void FlashJob::onEnded(const LoaderOutcome& outcome) {
    if (aborting_) {
        finish(FlashResult::Interrupted, QString::fromStdString(LoaderEndLine(outcome)));
        return;
    }
    if (outcome.kind == LoaderOutcome::Kind::NotStarted) {
        if (openFailure_)
            finish(ResultOfOpenFailure(*openFailure_), OpenFailureReason(*openFailure_, portName_));
        else
            finish(ResultOf(outcome), {});
        return;
    }
    if (outcome.kind == LoaderOutcome::Kind::BrokenOff) {
        finish(ResultOf(outcome), BrokenOffReason(outcome, portName_));
        return;
    }
    // A complete loading with no expected version ends ok without opening the link.
    if (expectedVersion_.isEmpty()) {
        finish(FlashResult::Ok, {});
        return;
    }
    askVersion();
}

void FlashJob::askVersion() {
    enter(FlashStage::CheckingVersion);
    // The line goes back to the link on this job's own port.
    link_ = new LinkSession(isInvers, this);
    if (const auto failure = link_->Open(portName_)) {
        finish(ResultOfOpenFailure(failure->reason), failure->explanation);
        return;
    }
    connect(link_, &LinkSession::answered, this, [this](const LinkAnswer& answer) {
        link_->Close();
        switch (answer.kind) {
        case AnswerKind::Answered: {
            const std::string& ver = std::get<ControlVersion>(answer.report).Ver;
            outcome_.version = QString::fromLatin1(ver.data(), qsizetype(ver.size()));
            // The comparison is exact; any other answer gives VersionMismatch, with the answered
            // and expected versions in the reason.
            if (outcome_.version == expectedVersion_)
                finish(FlashResult::Ok, {});
            else
                finish(FlashResult::VersionMismatch,
                       VersionLine(ver) + QStringLiteral(" (expected %1)").arg(expectedVersion_));
            return;
        }
        case AnswerKind::Silent: finish(FlashResult::VersionSilent, TurniketLine(tsNot)); return;
        case AnswerKind::LineLost: finish(FlashResult::LineLost, PortLostLine(portName_)); return;
        case AnswerKind::LineStalled:
            finish(FlashResult::LineStalled, QString::fromLatin1(kLineStalledReason));
            return;
        }
    });
    // Seconds become milliseconds, so a 2.5 s timeout waits 2500 ms.
    link_->Ask(LinkQuestion::Version, int(versionTimeout_ * 1000));
}

void FlashJob::finish(FlashResult result, const QString& reason) {
    if (done_) return;
    done_ = true;
    outcome_.result = result;
    outcome_.code = ExitCodeOf(result);
    outcome_.ok = result == FlashResult::Ok;
    outcome_.reason = reason;
    outcome_.blocksConfirmed = Confirmed();
    outcome_.blockCount = blockCount_;
    // A failed outcome always takes the time at its end. An ok one keeps the time caught at
    // Finished, if there was one.
    if (!outcome_.ok || outcome_.seconds == 0) outcome_.seconds = Elapsed();
    enter(FlashStage::Done);
    emit finished();
}

void FlashJob::enter(FlashStage stage) {
    // stageChanged fires only on a real change, so repeated events do not trigger a redraw.
    if (stage_ == stage) return;
    stage_ = stage;
    emit stageChanged(stage);
}

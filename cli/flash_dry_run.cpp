/*
 * Polls one port through a LinkSession with two questions: presence first, then the version, each
 * answer in onAnswer leading to the next step. Every ending, Abort included, goes through finish,
 * which closes the session once and emits finished once.
 */
#include "flash_dry_run.h"

#include "cli_texts.h"
#include "comport_texts.h"
#include "flash_result.h"
#include "link_session.h"
#include "report_lines.h"

#include <QTimer>

DryRunJob::DryRunJob(const QString& port, int blockCount, double versionTimeoutSeconds, QObject* parent)
    : QObject(parent), portName_(port), versionTimeout_(versionTimeoutSeconds), session_(new LinkSession(isInvers, this)) {
    outcome_.port = port;
    outcome_.blockCount = blockCount;
    connect(session_, &LinkSession::answered, this, &DryRunJob::onAnswer);
}

void DryRunJob::Start() {
    // The clock starts before the open, so a failed open still reports its seconds.
    clock_.start();
    if (const auto failure = session_->Open(portName_)) {
        const FlashResult result = ResultOfOpenFailure(failure->reason);
        // Reported from the event loop, so that every job starts first.
        QTimer::singleShot(0, this, [this, result, reason = failure->explanation] { finish(result, reason); });
        return;
    }
    session_->Ask(LinkQuestion::Presence, 0);
}

void DryRunJob::onAnswer(const LinkAnswer& answer) {
    switch (answer.kind) {
    case AnswerKind::Answered:
        if (answer.question == LinkQuestion::Presence) {
            // The version timeout is passed in milliseconds, so 1.5 seconds becomes 1500.
            session_->Ask(LinkQuestion::Version, int(versionTimeout_ * 1000));
        } else {
            // Any answered question other than presence is the version question, whose report
            // holds a ControlVersion.
            const std::string& ver = std::get<ControlVersion>(answer.report).Ver;
            outcome_.version = QString::fromLatin1(ver.data(), qsizetype(ver.size()));
            finish(FlashResult::Ok, {});
        }
        return;
    case AnswerKind::Silent:
        // A boot loader answers no TUR and announces nothing, and the dry run
        // writes nothing to one: silence is all that is known.
        if (answer.question == LinkQuestion::Presence)
            finish(FlashResult::ControllerSilent, DryRunSilentText());
        else
            finish(FlashResult::VersionSilent, TurniketLine(tsNot));
        return;
    case AnswerKind::LineLost: finish(FlashResult::LineLost, PortLostLine(portName_)); return;
    case AnswerKind::LineStalled: finish(FlashResult::LineStalled, QString::fromLatin1(kLineStalledReason)); return;
    }
}

void DryRunJob::Abort() { finish(FlashResult::Interrupted, {}); }

void DryRunJob::finish(FlashResult result, const QString& reason) {
    // A second end is ignored, such as Abort after an answer or an answer after Abort.
    if (done_) return;
    done_ = true;
    session_->Close();
    outcome_.result = result;
    outcome_.code = ExitCodeOf(result);
    outcome_.ok = result == FlashResult::Ok;
    outcome_.reason = reason;
    // An Abort before Start leaves the clock invalid and the seconds at 0.
    outcome_.seconds = clock_.isValid() ? clock_.elapsed() / 1000.0 : 0;
    emit finished();
}

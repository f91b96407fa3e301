#include "flash_job.h"

#include "open_failure_reason.h"
#include "port_open.h"
#include "report_lines.h"
#include "turniket.h"

#include <QTimer>

#include <algorithm>

FlashJob::FlashJob(const QString& port, const QString& imagePath, QObject* parent)
    : QObject(parent), portName_(port), imagePath_(imagePath),
      session_(new LoaderSession(LineHandOver{}, this)) {
    outcome_.port = port;
    // The first character from the boot loader tells "never answered" from
    // "answered, then stopped".
    auto notify = session_->ComPort1->OnRxChar;
    session_->ComPort1->OnRxChar = [this, notify](TCustomComPort* sender, int count) {
        anyAnswer_ = true;
        notify(sender, count);
    };
    session_->HandleException = [this](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            complaints_ << QString::fromUtf8(x.what());
        } catch (...) {
        }
    };
    connect(session_, &LoaderSession::logLine, this, [this](const QString& line) {
        // Progress is shown by the bars; the rest says why a loading stopped.
        if (line.startsWith(QLatin1String("Loading is "))) return;
        complaints_ << line;
        if (complaints_.size() > 4) complaints_.removeFirst(); // only the last ones give the reason
    });
    connect(session_, &LoaderSession::progress, this,
            [this](int k, int n, int) { emit progress(k, n); });
    connect(session_, &LoaderSession::finished, this, [this] { outcome_.seconds = Elapsed(); });
    connect(session_, &LoaderSession::brokenOff, this, [this](int, int, LoaderBreak why) {
        brokenOff_ = true;
        break_ = why;
    });
    connect(session_, &LoaderSession::ended, this, &FlashJob::onEnded);
}

int FlashJob::Confirmed() const {
    return std::min(session_->Dialogue().BlockIndex(), session_->BlockCount);
}

void FlashJob::ExpectVersion(const QString& version, double timeoutSeconds) {
    expectedVersion_ = version;
    versionTimeout_ = timeoutSeconds;
}

void FlashJob::Start() {
    clock_.start();
    ExitCode code = ExitCode::Ok;
    QString reason;
    try {
        const ImageReadResult read = session_->Flash(imagePath_, portName_);
        if (read != ImageReadResult::Ok) {
            code = ExitCode::FileRefused;
            reason = QString::fromUtf8(ImageReadMessage(read));
        }
    } catch (const EComPort& e) {
        code = ExitCode::PortOpen;
        reason = OpenFailureReason(e, portName_);
    } catch (const std::exception& e) { // the image failed after it was opened
        code = ExitCode::FileRefused;
        reason = QString::fromUtf8(e.what());
    }
    outcome_.blockCount = session_->BlockCount;
    if (code == ExitCode::Ok) return;
    // Nothing to wait for: the session's timers stop here.
    session_->Timer1->stop();
    session_->Timer2->stop();
    session_->ComPort1->Close();
    // Reported from the event loop, so that every job starts first.
    QTimer::singleShot(0, this, [this, code, reason] { finish(code, reason); });
}

void FlashJob::Abort() {
    if (done_) return;
    aborting_ = true;
    for (TTurniket* link : findChildren<TTurniket*>()) link->Close();
    session_->Timer2->stop();
    if (session_->Timer1->isActive())
        session_->EndLoaderSession(); // reports K of N and closes the port; ended follows
    else
        finish(ExitCode::Interrupted, {});
}

void FlashJob::onEnded() {
    if (aborting_) {
        finish(ExitCode::Interrupted, brokenOff_ ? complaints_.value(complaints_.size() - 1) : QString());
        return;
    }
    if (brokenOff_) {
        // The last line is "Загрузка прервана: подтверждено блоков K из N";
        // the one before it, if any, says why.
        const QString cut = complaints_.value(complaints_.size() - 1);
        const QString why = complaints_.size() > 1 ? complaints_.at(complaints_.size() - 2) : QString();
        const ExitCode code = break_ == LoaderBreak::LineLost ? ExitCode::LineLost
                              : !anyAnswer_                  ? ExitCode::NoAnswer
                                                             : ExitCode::Failed;
        const QString reason = !why.isEmpty() ? why : !anyAnswer_ ? TurniketLine(tsNot) : QString();
        finish(code, reason.isEmpty() ? cut : reason + QStringLiteral("; ") + cut);
        return;
    }
    if (expectedVersion_.isEmpty()) {
        finish(ExitCode::Ok, {});
        return;
    }
    askVersion();
}

void FlashJob::askVersion() {
    // The line goes back to the link, as at the console's end of a loading.
    auto* link = new TTurniket(this);
    link->SetInvers(isInvers);
    const QString failure = OpenForCommand(*link, portName_);
    if (!failure.isEmpty()) {
        finish(ExitCode::PortOpen, failure);
        return;
    }
    auto* timeout = new QTimer(this);
    timeout->setSingleShot(true);
    link->OnEvent = [this, link, timeout](QObject*, const LinkEvent& event) {
        const auto* answer = std::get_if<VersionEvent>(&event);
        if (!answer) return;
        const std::string& ver = answer->Ver;
        timeout->stop();
        outcome_.version = QString::fromLatin1(ver.data(), qsizetype(ver.size()));
        link->Close();
        if (outcome_.version == expectedVersion_)
            finish(ExitCode::Ok, {});
        else
            finish(ExitCode::Failed, VersionLine(ver) + QStringLiteral(" (expected %1)").arg(expectedVersion_));
    };
    connect(timeout, &QTimer::timeout, this, [this, link] {
        link->Close();
        finish(ExitCode::NoAnswer, TurniketLine(tsNot));
    });
    connect(link, &TCustomComPort::LineLost, this, [this, timeout] {
        timeout->stop();
        finish(ExitCode::LineLost, PortLostLine(portName_));
    });
    timeout->start(int(versionTimeout_ * 1000));
    try {
        link->RequestVersion();
    } catch (const std::exception& e) {
        timeout->stop();
        link->Close();
        finish(ExitCode::Failed, QString::fromUtf8(e.what()));
    }
}

void FlashJob::finish(ExitCode code, const QString& reason) {
    if (done_) return;
    done_ = true;
    outcome_.code = code;
    outcome_.ok = code == ExitCode::Ok;
    outcome_.reason = reason;
    outcome_.blocksConfirmed = Confirmed();
    outcome_.blockCount = session_->BlockCount;
    if (!outcome_.ok || outcome_.seconds == 0) outcome_.seconds = Elapsed();
    emit finished();
}

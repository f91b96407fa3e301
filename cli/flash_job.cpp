#include "flash_job.h"

#include "port_open.h"
#include "report_lines.h"
#include "turniket.h"

namespace {
constexpr int kWatchdogMs = 2000;
constexpr int kStartRepeatMs = 1000;
} // namespace

FlashJob::FlashJob(const QString& port, const FirmwareImage& image, int blockCount, QObject* parent)
    : QObject(parent), portName_(port), image_(image), blockCount_(blockCount),
      dialogue_([this] {
          LoaderHooks h;
          h.send = [this](const std::uint8_t* data, std::size_t size) { port_.Write(data, int(size)); };
          h.log = [this](const std::string& line) {
              // Progress is shown by the bars; the complaints give the reason.
              if (line.rfind("Loading is ", 0) != 0) lastComplaint_ = QString::fromUtf8(line);
          };
          h.stopStartRepeatTimer = [this] { startRepeat_.stop(); };
          h.restartWatchdog = [this] { watchdog_.start(); };
          return h;
      }()) {
    outcome_.port = port;
    outcome_.blockCount = blockCount;
    watchdog_.setInterval(kWatchdogMs);
    startRepeat_.setInterval(kStartRepeatMs);
    startRepeat_.setSingleShot(true);
    connect(&watchdog_, &QTimer::timeout, this, &FlashJob::onWatchdog);
    connect(&startRepeat_, &QTimer::timeout, this, [this] {
        startRepeat_.stop();
        dialogue_.OnStartRepeatTick(port_.Connected());
    });
    port_.OnRxChar = [this](TCustomComPort*, int count) { onChars(count); };
    connect(&port_, &TCustomComPort::LineLost, this, [this] { lineLost_ = true; });
}

FlashJob::~FlashJob() { port_.Close(); }

void FlashJob::ExpectVersion(const QString& version, double timeoutSeconds) {
    expectedVersion_ = version;
    versionTimeout_ = timeoutSeconds;
}

void FlashJob::Start() {
    clock_.start();
    const QString failure = OpenForCommand(port_, portName_);
    if (!failure.isEmpty()) {
        // Reported from the event loop, so that every job starts first.
        QTimer::singleShot(0, this, [this, failure] { end(ExitCode::PortOpen, failure); });
        return;
    }
    watchdog_.start();
    startRepeat_.start();
    try {
        dialogue_.Start(image_, blockCount_);
    } catch (const std::exception& e) {
        lastComplaint_ = QString::fromUtf8(e.what()); // the watchdog ends the loading
    }
}

void FlashJob::onChars(int count) {
    anyAnswer_ = true;
    try {
        for (int i = 0; i < count; ++i) {
            const auto step = dialogue_.OnChar(port_.ReadChar());
            if (step == LoaderDialogue::StepResult::LeaveHandler) break;
        }
    } catch (const std::exception& e) {
        // A failed write: as in the console, this port sends no more and the
        // watchdog ends the loading.
        lastComplaint_ = QString::fromUtf8(e.what());
        port_.OnRxChar = nullptr;
    }
    const int k = dialogue_.BlockIndex();
    if (k != reported_) {
        reported_ = k;
        if (dialogue_.Finished()) outcome_.seconds = Elapsed();
        emit progress(std::min(k, blockCount_), blockCount_);
    }
}

void FlashJob::onWatchdog() {
    watchdog_.stop();
    startRepeat_.stop();
    const std::optional<std::string> brokenOff = dialogue_.OnWatchdogEnd();
    port_.Close();
    if (brokenOff) {
        const ExitCode code = lineLost_ ? ExitCode::LineLost
                              : !anyAnswer_ ? ExitCode::NoAnswer
                                            : ExitCode::Failed;
        QString reason = lineLost_ ? PortLostLine(portName_)
                         : !anyAnswer_ ? TurniketLine(tsNot)
                                       : lastComplaint_;
        if (!reason.isEmpty()) reason += QStringLiteral("; ");
        end(code, reason + QString::fromStdString(*brokenOff));
        return;
    }
    if (expectedVersion_.isEmpty()) {
        end(ExitCode::Ok, {});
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
        end(ExitCode::PortOpen, failure);
        return;
    }
    auto* timeout = new QTimer(this);
    timeout->setSingleShot(true);
    link->ControlVersion = [this, link, timeout](QObject*, const std::string& ver) {
        timeout->stop();
        outcome_.version = QString::fromLatin1(ver.data(), qsizetype(ver.size()));
        link->Close();
        if (outcome_.version == expectedVersion_)
            end(ExitCode::Ok, {});
        else
            end(ExitCode::Failed, VersionLine(ver) + QStringLiteral(" (expected %1)").arg(expectedVersion_));
    };
    connect(timeout, &QTimer::timeout, this, [this, link] {
        link->Close();
        end(ExitCode::NoAnswer, TurniketLine(tsNot));
    });
    connect(link, &TCustomComPort::LineLost, this, [this, timeout] {
        timeout->stop();
        end(ExitCode::LineLost, PortLostLine(portName_));
    });
    timeout->start(int(versionTimeout_ * 1000));
    try {
        link->RequestVersion();
    } catch (const std::exception& e) {
        timeout->stop();
        link->Close();
        end(ExitCode::Failed, QString::fromUtf8(e.what()));
    }
}

void FlashJob::Abort() {
    if (done_) return;
    watchdog_.stop();
    startRepeat_.stop();
    const std::optional<std::string> brokenOff = dialogue_.OnWatchdogEnd();
    port_.Close();
    for (TTurniket* link : findChildren<TTurniket*>()) link->Close();
    end(ExitCode::Interrupted, brokenOff ? QString::fromStdString(*brokenOff) : QString());
}

void FlashJob::end(ExitCode code, const QString& reason) {
    if (done_) return;
    done_ = true;
    outcome_.code = code;
    outcome_.ok = code == ExitCode::Ok;
    outcome_.reason = reason;
    outcome_.blocksConfirmed = std::min(dialogue_.BlockIndex(), blockCount_);
    if (!outcome_.ok || outcome_.seconds == 0) outcome_.seconds = Elapsed();
    emit finished();
}

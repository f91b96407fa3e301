#include "loader_session.h"

#include "byte_trace.h"

#include <stdexcept>

LoaderSession::LoaderSession(LineHandOver handOver, QObject* parent, SessionTimerFactory timers)
    : QObject(parent), handOver_(std::move(handOver)), port_(new TComPort(this)) {
    if (!timers) timers = QtSessionTimers(this);
    watchdog_ = timers(kWatchdogMs);
    startRepeat_ = timers(kStartRepeatMs);
    watchdog_->fired = [this] { guarded(&LoaderSession::endAttempt); };
    startRepeat_->fired = [this] { guarded(&LoaderSession::onStartRepeat); };

    port_->setObjectName(QStringLiteral("ComPort1"));
    port_->OnRxChar = [this](TCustomComPort*, int count) { onCharacters(count); };
    connect(port_, &TCustomComPort::LineLost, this, [this] {
        // The watchdog ends the loading; a lost line outranks a stalled one,
        // which is often how the loss shows first.
        if (override_ == LoaderCause::None || override_ == LoaderCause::LineStalled)
            override_ = LoaderCause::LineLost;
        emit loaderEvent(LoaderEvent{LoaderEventKind::LineLost});
    });
}

LoaderSession::~LoaderSession() { port_->Close(); }

bool LoaderSession::Running() const { return watchdog_->Active(); }

bool LoaderSession::PortOpen() const { return port_->Connected(); }

int LoaderSession::InputWaiting() const { return port_->InputCount(); }

void LoaderSession::BeginAttempt() {
    // Enabling a running timer leaves its course alone: only a received
    // character restarts the watchdog.
    if (!watchdog_->Active()) {
        override_ = LoaderCause::None;
        portFailed_ = false;
        handedOver_ = false;
        watchdog_->Start();
    }
    if (!startRepeat_->Active()) startRepeat_->Start();
}

void LoaderSession::Start(std::shared_ptr<const FirmwareImage> image, int blockCount,
                          const QString& portName) {
    if (!image || blockCount < 1 || blockCount > kMaxBlocks)
        throw std::invalid_argument("loader: no image, or block count out of 1..256");
    BeginAttempt();
    image_ = std::move(image);
    portName_ = portName;
    override_ = LoaderCause::None;
    portFailed_ = false;

    if (handOver_.release) handOver_.release();
    handedOver_ = true;
    TraceEvent(portName, QStringLiteral("line handed to the loader"));
    port_->SetPort(portName);
    try {
        port_->Open();
    } catch (...) {
        portFailed_ = true; // the watchdog hands the line back
        throw;
    }
    sendWrites(dialogue_.Start(*image_, blockCount));
}

void LoaderSession::Abort() {
    if (!Running()) return;
    if (override_ == LoaderCause::None) override_ = LoaderCause::Interrupted;
    endAttempt();
}

void LoaderSession::ClosePort() { port_->Close(); }

void LoaderSession::sendWrites(const std::vector<LoaderWrite>& writes) {
    for (const LoaderWrite& bytes : writes) {
        try {
            port_->Write(bytes.data(), int(bytes.size()));
        } catch (const EComPort&) {
            if (override_ == LoaderCause::None) override_ = LoaderCause::LineStalled;
            throw;
        }
    }
}

void LoaderSession::onCharacters(int count) {
    // A failed read adds nothing; the answers are compared all the same.
    for (int i = 0; i < count; ++i) {
        const LoaderStep step = dialogue_.OnChar(port_->ReadChar());
        watchdog_->Start(); // every received character, never a write
        if (step.event) {
            if (step.event->kind == LoaderEventKind::BootLoaderReady) startRepeat_->Stop();
            emit loaderEvent(*step.event);
        }
        sendWrites(step.writes);
        if (step.leaveHandler) return;
    }
}

void LoaderSession::onStartRepeat() {
    startRepeat_->Stop();
    sendWrites(dialogue_.OnStartRepeatTick(port_->Connected()));
}

void LoaderSession::endAttempt() {
    watchdog_->Stop();
    startRepeat_->Stop();
    LoaderOutcome outcome = dialogue_.OnWatchdogEnd();
    if (outcome.kind == LoaderOutcome::Kind::NotStarted && portFailed_) {
        outcome.cause = LoaderCause::PortNotOpened;
    } else if (outcome.kind == LoaderOutcome::Kind::BrokenOff && override_ != LoaderCause::None) {
        outcome.cause = override_;
        outcome.refusal = LoaderRefusal::None;
    }
    port_->Close();
    if (handedOver_) TraceEvent(portName_, QStringLiteral("line handed back to the link"));
    handedOver_ = false;
    emit attemptEnded(outcome);
    if (handOver_.takeBack) handOver_.takeBack();
}

void LoaderSession::guarded(void (LoaderSession::*handler)()) {
    try {
        (this->*handler)();
    } catch (...) {
        if (!HandleException) throw;
        HandleException(std::current_exception());
    }
}

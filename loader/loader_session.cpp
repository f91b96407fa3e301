#include "loader_session.h"

#include "byte_trace.h"

#include <functional>
#include <stdexcept>

LoaderSession::LoaderSession(LineHandOver handOver, QObject* parent, SessionTimerFactory timers)
    : QObject(parent), handOver_(std::move(handOver)), ComPort1_(new TComPort(this)) {
    if (!timers) timers = QtSessionTimers(this);
    Timer1_ = timers(kWatchdogMs);
    Timer2_ = timers(kStartRepeatMs);
    Timer1_->fired = [this] { guarded([this] { Timer1Timer(); }); };
    Timer2_->fired = [this] { guarded([this] { Timer2Timer(); }); };

    ComPort1_->setObjectName(QStringLiteral("ComPort1"));
    ComPort1_->OnRxChar = std::bind_front(&LoaderSession::ComPort1RxChar, this);
    connect(ComPort1_, &TCustomComPort::LineLost, this, [this] {
        // The watchdog ends the loading; a lost line outranks a stalled one,
        // which is often how the loss shows first.
        if (override_ == LoaderCause::None || override_ == LoaderCause::LineStalled)
            override_ = LoaderCause::LineLost;
        emit loaderEvent(LoaderEvent{LoaderEventKind::LineLost});
    });
    connect(ComPort1_, &TCustomComPort::OpenEnded, this,
            [this](const QString&, const std::optional<EComPort>& failure) {
                guarded([this, failure] { portOpenEnded(failure); });
            });
}

LoaderSession::~LoaderSession() { ComPort1_->Close(); }

bool LoaderSession::Running() const { return Timer1_->Active(); }

bool LoaderSession::PortOpen() const { return ComPort1_->Connected(); }

bool LoaderSession::PortOpening() const { return ComPort1_->Opening(); }

int LoaderSession::InputWaiting() const { return ComPort1_->InputCount(); }

void LoaderSession::BeginAttempt() {
    // Enabling a running timer leaves its course alone: only a received
    // character restarts the watchdog.
    if (!Timer1_->Active()) {
        override_ = LoaderCause::None;
        portFailed_ = false;
        handedOver_ = false;
        Timer1_->Start();
    }
    if (!Timer2_->Active()) Timer2_->Start();
}

void LoaderSession::Start(std::shared_ptr<const FirmwareImage> image, int blockCount,
                          const QString& portName, LoaderPortOpening opening) {
    if (!image || blockCount < 1 || blockCount > kMaxBlocks)
        throw std::invalid_argument("loader: no image, or block count out of 1..256");
    BeginAttempt();
    image_ = std::move(image);
    blockCount_ = blockCount;
    portName_ = portName;
    override_ = LoaderCause::None;
    portFailed_ = false;

    if (handOver_.release) handOver_.release();
    handedOver_ = true;
    TraceEvent(portName, TraceEventKind::HandedToLoader);
    ComPort1_->SetPort(portName);
    try {
        if (opening == LoaderPortOpening::Wait)
            ComPort1_->Open();
        else if (ComPort1_->OpenAsync() == TCustomComPort::OpenStart::Opening)
            return; // portOpenEnded goes on
    } catch (...) {
        portFailed_ = true; // the watchdog hands the line back
        throw;
    }
    sendWrites(dialogue_.Start(*image_, blockCount));
}

void LoaderSession::portOpenEnded(const std::optional<EComPort>& failure) {
    if (failure) {
        portFailed_ = true; // the watchdog hands the line back
        throw *failure;
    }
    // The boot loader gets the whole watchdog and start repeat from "ASP",
    // as on a port that opened at the press.
    Timer1_->Start();
    Timer2_->Start();
    sendWrites(dialogue_.Start(*image_, blockCount_));
}

void LoaderSession::Abort() {
    if (!Running()) return;
    if (override_ == LoaderCause::None) override_ = LoaderCause::Interrupted;
    EndLoaderSession();
}

void LoaderSession::ClosePort() {
    if (ComPort1_->Opening()) portFailed_ = true; // stopped before it opened
    ComPort1_->Close();
}

void LoaderSession::sendWrites(const std::vector<LoaderWrite>& writes) {
    for (const LoaderWrite& bytes : writes) {
        try {
            ComPort1_->Write(bytes.data(), int(bytes.size()));
        } catch (const EComPort&) {
            if (override_ == LoaderCause::None) override_ = LoaderCause::LineStalled;
            throw;
        }
    }
}

void LoaderSession::ComPort1RxChar(TCustomComPort*, int Count) {
    // A failed read adds nothing; the answers are compared all the same.
    for (int i = 0; i < Count; ++i) {
        const LoaderStep step = dialogue_.OnChar(ComPort1_->ReadChar());
        Timer1_->Start(); // every received character, never a write
        if (step.event) {
            if (step.event->kind == LoaderEventKind::BootLoaderReady) Timer2_->Stop();
            emit loaderEvent(*step.event);
        }
        sendWrites(step.writes);
        if (step.leaveHandler) return;
    }
}

void LoaderSession::Timer1Timer() {
    // A network line's opening is bounded by its own deadline; its end
    // restarts the watchdog or leaves the port failed.
    if (ComPort1_->Opening()) return Timer1_->Start();
    EndLoaderSession();
}

void LoaderSession::Timer2Timer() {
    Timer2_->Stop();
    sendWrites(dialogue_.OnStartRepeatTick(ComPort1_->Connected()));
}

void LoaderSession::EndLoaderSession() {
    Timer1_->Stop();
    Timer2_->Stop();
    if (ComPort1_->Opening()) portFailed_ = true; // ended (Abort) before the port opened
    LoaderOutcome outcome = dialogue_.OnWatchdogEnd();
    if (outcome.kind == LoaderOutcome::Kind::NotStarted && portFailed_) {
        outcome.cause = LoaderCause::PortNotOpened;
    } else if (outcome.kind == LoaderOutcome::Kind::BrokenOff && override_ != LoaderCause::None) {
        outcome.cause = override_;
        outcome.refusal = LoaderRefusal::None;
    }
    ComPort1_->Close();
    if (handedOver_) TraceEvent(portName_, TraceEventKind::HandedToLink);
    handedOver_ = false;
    emit attemptEnded(outcome);
    if (handOver_.takeBack) handOver_.takeBack();
}

void LoaderSession::guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (...) {
        if (!HandleException) throw;
        HandleException(std::current_exception());
    }
}

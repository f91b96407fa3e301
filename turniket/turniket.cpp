#include "turniket.h"

#include "byte_trace.h"
#include "hex_codec.h"

#include <functional>


TTurniket::TTurniket(QObject* owner) : TCustomComPort(owner) {
    // Notifications come through the event queue; a handler that throws does
    // not stop the link from receiving.
    SyncMethod = smWindowSync;
    OnRxChar = std::bind_front(&TTurniket::TurniketRxChar, this);
    parser_.ClearRxBuffer();
    // A line that echoes the key write brings the controller's answers among
    // the bytes the trace masks: they stay readable.
    TraceKeepReadable(ReportTexts());

    // Checked at the moment of the event, so that assigning or clearing the
    // handler later takes effect.
    parser_.OnEvent = [this](const LinkEvent& event) {
        if (OnEvent) OnEvent(this, event);
    };
    parser_.OnPollAnswered = [this] { pollTimer_->stop(); };

    idleTimer_ = new QTimer(this);
    idleTimer_->setInterval(kIdleIntervalMs);
    connect(idleTimer_, &QTimer::timeout, this, [this] { ClearRxBuffer(this); });
    idleTimer_->start();

    pollTimer_ = new QTimer(this);
    pollTimer_->setInterval(kPollIntervalMs);
    connect(pollTimer_, &QTimer::timeout, this, [this] { PollTimeout(this); });
}

TTurniket::~TTurniket() {
    idleTimer_->stop();
    Close();
}

void TTurniket::ClearRxBuffer(QObject*) { parser_.ClearRxBuffer(); }

void TTurniket::TurniketRxChar(TCustomComPort*, int Count) {
    idleTimer_->start(); // restart: a quiet second counts from this notification
    // A failed read appends nothing; the step's tests still run.
    for (int i = 0; i < Count; ++i) parser_.Step(ReadChar());
}

void TTurniket::PollTimeout(QObject*) {
    pollTimer_->stop(); // each poll times out at most once
    if (OnEvent) OnEvent(this, ControlTurniket{tsNot});
    parser_.ClearRxBuffer();
}

void TTurniket::sendDirection(DirectionCommand cmd) {
    parser_.ClearRxBuffer();
    try {
        const ByteString bytes = HexToBytes(DirectionCommandHex(cmd, parser_.Invers));
        parser_.ExpectEcho(bytes);
        WriteStr(bytes);
    } catch (const std::exception&) {
        // direction commands report nothing; the controller's answer is the outcome
    }
}

void TTurniket::sendFixed(std::string_view text) {
    parser_.ExpectEcho(text);
    try {
        WriteStr(std::string(text));
    } catch (const std::exception&) {
    }
}

void TTurniket::SingleEntry() { sendDirection(DirectionCommand::SingleEntry); }
void TTurniket::SingleExit() { sendDirection(DirectionCommand::SingleExit); }
void TTurniket::PermanentEntry() { sendDirection(DirectionCommand::PermanentEntry); }
void TTurniket::PermanentExit() { sendDirection(DirectionCommand::PermanentExit); }
void TTurniket::CloseEntry() { sendDirection(DirectionCommand::CloseEntry); }
void TTurniket::CloseExit() { sendDirection(DirectionCommand::CloseExit); }
void TTurniket::CardEntry() { sendDirection(DirectionCommand::CardEntry); }
void TTurniket::CardExit() { sendDirection(DirectionCommand::CardExit); }

void TTurniket::EraseMarks() { sendFixed(wire::EraseMarks); }
void TTurniket::LockTurniket() { sendFixed(wire::LockTurniket); }
void TTurniket::UnlockTurniket() { sendFixed(wire::UnlockTurniket); }
void TTurniket::OpenGate1() { sendFixed(wire::OpenGate1); }
void TTurniket::CloseGate1() { sendFixed(wire::CloseGate1); }
void TTurniket::OpenGate2() { sendFixed(wire::OpenGate2); }
void TTurniket::CloseGate2() { sendFixed(wire::CloseGate2); }
void TTurniket::RequestMode() { sendFixed(wire::RequestMode); }

void TTurniket::RequestVersion() {
    parser_.ExpectEcho(wire::RequestVersion);
    WriteStr(std::string(wire::RequestVersion));
}

void TTurniket::PollTurniket() {
    // An earlier unanswered poll keeps its timer running: one tsNot for both.
    if (!pollTimer_->isActive()) pollTimer_->start();
    parser_.ExpectEcho(wire::PollTurniket);
    WriteStr(std::string(wire::PollTurniket));
}

void TTurniket::WriteMifareKey(const std::array<std::uint8_t, 12>& key) {
    // The echo's key bytes are matched by their number only: the link keeps
    // no copy of the key.
    const std::string_view head(reinterpret_cast<const char*>(wire::KeyWriteHead.data()), wire::KeyWriteHead.size());
    parser_.ExpectEcho(std::string(head) + std::string(wire::KeyWriteTag), key.size());
    try {
        Write(wire::KeyWriteHead.data(), int(wire::KeyWriteHead.size()));
        WriteStr(std::string(wire::KeyWriteTag));
        Write(key.data(), int(key.size()), WriteSecrecy::Secret);
    } catch (const std::exception&) {
    }
}

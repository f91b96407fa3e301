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

    // The parser calls OnEvent itself, read at the moment of the event, so
    // that assigning or clearing the handler later takes effect.
    parser_.RaiseTo(this, &OnEvent);
    parser_.OnPollAnswered = [this] { pollTimer_->stop(); };
    // Characters read ahead belong to the line they came from.
    connect(this, &TCustomComPort::LineClosed, this, &TTurniket::dropUnparsed);

    idleTimer_ = new QTimer(this);
    idleTimer_->setInterval(kIdleIntervalMs);
    connect(idleTimer_, &QTimer::timeout, this, [this] { ClearRxBuffer(this); });
    idleTimer_->start();

    pollTimer_ = new QTimer(this);
    pollTimer_->setInterval(kPollIntervalMs);
    connect(pollTimer_, &QTimer::timeout, this, [this] { PollTimeout(this); });
}

void TTurniket::dropUnparsed() {
    rx_.clear();
    rxParsed_ = 0;
}

TTurniket::~TTurniket() {
    idleTimer_->stop();
    Close();
}

void TTurniket::ClearRxBuffer(QObject*) { parser_.ClearRxBuffer(); }

int TTurniket::InputCount() const {
    if (!Connected()) return 0;
    return TCustomComPort::InputCount() + int(rx_.size() - rxParsed_);
}

void TTurniket::TurniketRxChar(TCustomComPort*, int Count) {
    idleTimer_->start(); // restart: a quiet second counts from this notification
    // What a failing handler left unparsed comes first; the line is read, at
    // once, when there is nothing of it left. Each character goes to the byte
    // trace as it is parsed, ahead of any answer a handler sends.
    int failedReads = 0;
    if (rxParsed_ == rx_.size()) {
        rxParsed_ = 0;
        try {
            readUntraced(rx_, Count);
        } catch (const EComPort&) {
            rx_.clear();
        }
        failedReads = Count - int(rx_.size());
    }
    // One step per character; the handlers run nested in a step and may send
    // (a card's grant leaves before the next character is parsed), close the
    // port (which drops what is left) or throw (what is left is offered again
    // by the next notification: it still counts in InputCount).
    const QString port = Port();
    while (rxParsed_ < rx_.size()) {
        TraceReceived(port, &rx_[rxParsed_], 1);
        parser_.Step(rx_[rxParsed_++]);
    }
    // A failed read appends nothing; the step's tests still run.
    for (; failedReads > 0; --failedReads) parser_.Step(std::nullopt);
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

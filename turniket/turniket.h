// TTurniket: the serial link to one turnstile controller. It is a serial port
// itself; on top of the port it sends the controller's commands, feeds every
// received character to the report parser and raises typed events.
#pragma once

#include "comport.h"
#include "commands.h"
#include "link_event.h"
#include "report_parser.h"
#include "turniket_types.h"

#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>

class TTurniket : public TCustomComPort {
    Q_OBJECT
public:
    static constexpr int kIdleIntervalMs = 1000;
    static constexpr int kPollIntervalMs = 500;

    explicit TTurniket(QObject* owner = nullptr);
    ~TTurniket() override;

    // Every report of the controller, and the poll's time-out, as one value:
    // Sender first, then the event. Its status is stored in the property
    // below before the handler runs. An unassigned handler raises nothing;
    // the properties are set all the same. The handler runs nested inside the
    // parser (or the poll timer's tick) and may send commands: a card's grant
    // leaves before the next received character is parsed.
    LinkEventHandler OnEvent;

    TOpenStatus OpenStatus() const { return parser_.OpenStatus(); }
    TSendStatus SendStatus() const { return parser_.SendStatus(); }
    TReaderStatus ReaderStatus() const { return parser_.ReaderStatus(); }
    TReadDataStatus ReadDataStatus() const { return parser_.ReadDataStatus(); }

    TInversStatus Invers() const { return parser_.Invers; }
    void SetInvers(TInversStatus value) { parser_.Invers = value; }

    // Kept with the link's settings; the link itself never reads it.
    double ExchangeID = 0;

    // Direction commands: empty RxBuffer, then write; errors are swallowed.
    void SingleEntry();
    void SingleExit();
    void PermanentEntry();
    void PermanentExit();
    void CloseEntry();
    void CloseExit();
    void CardEntry();
    void CardExit();
    // Fixed commands: errors are swallowed, RxBuffer is kept.
    void EraseMarks();
    void LockTurniket();
    void UnlockTurniket();
    void OpenGate1();
    void CloseGate1();
    void OpenGate2();
    void CloseGate2();
    void RequestMode();
    // These two let a port error through to the caller.
    void RequestVersion();
    void PollTurniket();
    // 0x41 0x11 0x40, "KM", then the 12 bytes as given; errors are swallowed.
    void WriteMifareKey(const std::array<std::uint8_t, 12>& key);

    // Timer handlers, public so that tests can tick them.
    void ClearRxBuffer(QObject* Sender = nullptr);
    void PollTimeout(QObject* Sender = nullptr);
    void TurniketRxChar(TCustomComPort* Sender, int Count);

    // Characters received and not yet parsed: those waiting on the line and
    // those read with them that the parser has not reached yet (a handler
    // runs nested in the parser).
    int InputCount() const override;

    QTimer* IdleTimer() const { return idleTimer_; }
    QTimer* PollTimer() const { return pollTimer_; }
    const ByteString& RxBuffer() const { return parser_.RxBuffer(); }
    const ReportParser& Parser() const { return parser_; }

private:
    void sendDirection(DirectionCommand cmd);
    void sendFixed(std::string_view text);
    void dropUnparsed();

    ReportParser parser_;
    // One notification's characters, read at once, and how many of them the
    // parser has taken.
    std::string rx_;
    std::size_t rxParsed_ = 0;
    QTimer* idleTimer_ = nullptr;
    QTimer* pollTimer_ = nullptr;
};

// One firmware loading on one serial port: the loader port, the watchdog, the
// start-repeat timer and the boot-loader dialogue, with the hand-over of the
// line from the turnstile link and back. It shows nothing itself: its owner
// (the window, or a turnstile-cli job) listens to its two signals. Several
// sessions, each on its own port, can run at once.
//
// An attempt begins with the press of "Прошить" (BeginAttempt, or Start) and
// always ends through the watchdog: 2000 ms after the last received character,
// or after the press if none came; Abort ends it at once.
#pragma once

#include "comport.h"
#include "firmware_image.h"
#include "loader_dialogue.h"
#include "loader_events.h"
#include "session_timer.h"

#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

// The owner of the line's other user (the turnstile link).
struct LineHandOver {
    // Before the loader port opens: close the link so the line is free.
    std::function<void()> release;
    // After the loader port has closed at the end of an attempt: reopen the
    // link, on whichever port the owner now means. May throw; the exception
    // leaves the end of the attempt.
    std::function<void()> takeBack;
};

// How Start opens the loader port.
enum class LoaderPortOpening {
    Wait,      // the call returns with the port open, or throws
    EventLoop, // a network line connects while the event loop runs
};

class LoaderSession : public QObject {
    Q_OBJECT
public:
    static constexpr int kWatchdogMs = 2000;
    static constexpr int kStartRepeatMs = 1000;

    // timers makes the watchdog and the start-repeat timer; by default Qt
    // timers that are children of the session.
    explicit LoaderSession(LineHandOver handOver, QObject* parent = nullptr,
                           SessionTimerFactory timers = {});
    ~LoaderSession() override;

    // The press: the watchdog and the start-repeat timer start (a running one
    // keeps its course). The attempt ends when the watchdog fires, whether or
    // not a loading began.
    void BeginAttempt();

    // Begins the attempt if it has not begun, hands the line over and starts
    // loading blocks 0..blockCount-1 of image on portName: opens the loader
    // port and sends "ASP". Throws EComPort when the loader port will not open
    // (the link is released by then) or "ASP" cannot be written; either way
    // the watchdog, or Abort, ends the attempt. Throws std::invalid_argument
    // unless image is set and blockCount is 1..256.
    // With EventLoop a network line's opening runs on after the call
    // (PortOpening()): "ASP" goes out, with the watchdog and the start repeat
    // started afresh, when the port has opened; a failure to open goes to
    // HandleException as the EComPort Start would throw, and the watchdog
    // ends the attempt as for a port that did not open. The watchdog waits
    // while the opening runs: the opening has its own deadline. A local port
    // opens within the call either way.
    void Start(std::shared_ptr<const FirmwareImage> image, int blockCount, const QString& portName,
               LoaderPortOpening opening = LoaderPortOpening::Wait);

    // Ends the attempt now, as the watchdog would: a loading under way is
    // broken off as Interrupted. Nothing happens when no attempt runs.
    void Abort();

    // Closes the loader port if it is open (the console's "Закрыть порт"),
    // or stops its opening; the attempt goes on until the watchdog ends it.
    void ClosePort();

    bool Running() const;  // an attempt is under way
    bool PortOpen() const; // the loader port holds the line
    bool PortOpening() const; // the loader port's network line is connecting
    QString PortName() const { return portName_; }
    // The loader port, for a listener of its opening, closing and loss.
    const TComPort* Port() const { return ComPort1_; }
    // The watchdog (2000 ms, restarted by every received character) and the
    // start-repeat timer (1000 ms, one-shot).
    const SessionTimer& Timer1() const { return *Timer1_; }
    const SessionTimer& Timer2() const { return *Timer2_; }
    // Characters the loader port holds that the dialogue has not taken yet
    // (left behind by "SPM" or "APL" for the next notification).
    int InputWaiting() const;
    const LoaderDialogue& Dialogue() const { return dialogue_; }

    // An exception from a timer's handler goes here; unset, it leaves the
    // event loop. An exception from the loader port's handler stops its
    // notifications until the port is opened again.
    std::function<void(std::exception_ptr)> HandleException;

    // The handlers the loader port and the timers are bound to; a test may
    // call them as the event would.
    // Count characters are waiting on the loader port: each is read and
    // handed to the dialogue, and restarts the watchdog.
    void ComPort1RxChar(TCustomComPort* Sender, int Count);
    // The watchdog ran out: EndLoaderSession, unless the loader port is
    // still opening.
    void Timer1Timer();
    // The start repeat: "ASP" once more if the boot loader has not answered.
    void Timer2Timer();
    // Ends the attempt: the timers stop, the loader port closes, the outcome
    // is told and the line goes back to the link.
    void EndLoaderSession();

signals:
    // Something happened in the loading: the boot loader's answers, progress,
    // a lost line.
    void loaderEvent(const LoaderEvent& event);
    // The attempt is over: the watchdog has stopped and the loader port is
    // closed. The line is handed back right after this (takeBack).
    void attemptEnded(const LoaderOutcome& outcome);

private:
    void sendWrites(const std::vector<LoaderWrite>& writes);
    void portOpenEnded(const std::optional<EComPort>& failure);
    void guarded(const std::function<void()>& handler);

    LineHandOver handOver_;
    TComPort* ComPort1_;
    std::unique_ptr<SessionTimer> Timer1_; // the watchdog
    std::unique_ptr<SessionTimer> Timer2_; // the start repeat
    LoaderDialogue dialogue_;
    std::shared_ptr<const FirmwareImage> image_;
    int blockCount_ = 0;
    QString portName_;
    LoaderCause override_ = LoaderCause::None; // what the line told, beyond the answers
    bool portFailed_ = false;                  // this attempt's loader port did not open
    bool handedOver_ = false;                  // the link gave the line up in this attempt
};

Q_DECLARE_METATYPE(LoaderEvent)
Q_DECLARE_METATYPE(LoaderOutcome)

// One firmware loading on one serial port: the loader port, the watchdog, the
// start-repeat timer, the image and the boot-loader dialogue, with the hand-over
// of the line from the turnstile link and back. It shows nothing itself: the
// window (or a command-line front end) listens to its signals. Several
// sessions, each on its own port, can run at once.
#pragma once

#include "comport.h"
#include "firmware_image.h"
#include "loader_dialogue.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <exception>
#include <functional>
#include <memory>

// The owner of the line's other user (the turnstile link).
struct LineHandOver {
    // Before the loader port opens: close the link so the line is free.
    std::function<void()> release;
    // After the loader port has closed: reopen the link on portName. May throw;
    // the exception leaves EndLoaderSession.
    std::function<void(const QString& portName)> takeBack;
};

// The image file as the session reads it, with the system's reason for a
// failure.
class SessionImageFile : public ImageFile {
public:
    virtual QString ErrorText() const = 0;
};

// Why a loading stopped before "Loading is finished!!!!".
enum class LoaderBreak {
    SilentBootLoader, // no answer within 2000 ms (never answered, or stopped)
    LineLost,         // the loader port's device went away
};

class LoaderSession : public QObject {
    Q_OBJECT
public:
    static constexpr int kWatchdogMs = 2000;
    static constexpr int kStartRepeatMs = 1000;

    explicit LoaderSession(LineHandOver handOver, QObject* parent = nullptr);
    ~LoaderSession() override;

    // The press of "Прошить": enables the watchdog and the start-repeat timer
    // (a running one keeps its course), reads the image and, when the whole
    // file is good, hands the line over and starts the dialogue on portName.
    // Returns the refusal (the caller shows its text) or Ok. A file that fails
    // after it was opened throws std::runtime_error ("Ошибка чтения файла!!!",
    // then the system's reason on a second line); a loader port that cannot
    // open throws EComPort, the link then already released. Either way the
    // watchdog ends the attempt.
    ImageReadResult Flash(const QString& imagePath, const QString& portName);

    // The loader port's received-characters notification.
    void ComPort1RxChar(TCustomComPort* Sender, int Count);
    // The start-repeat timer fired.
    void Timer2Timer();
    // The watchdog fired: EndLoaderSession.
    void Timer1Timer() { EndLoaderSession(); }
    // Stops the watchdog, reports a loading that stopped short, closes the
    // loader port, unlocks the controls and hands the line back.
    void EndLoaderSession();

    // Opens the image file for reading; nullptr when it is not a regular file
    // or cannot be opened. Set to the system's files; tests replace it.
    std::function<std::unique_ptr<SessionImageFile>(const QString& path)> OpenImage;

    // An exception from a timer's handler goes here; unset, it leaves the
    // event loop.
    std::function<void(std::exception_ptr)> HandleException;

    const LoaderDialogue& Dialogue() const { return Loader; }

    // Owned by the session; named as the window's description names them.
    TComPort* const ComPort1;
    QTimer* const Timer1; // watchdog
    QTimer* const Timer2; // start repeat, one-shot
    // The firmware store and the loading's position in it.
    const std::unique_ptr<FirmwareImage> Firmware;
    int BlockCount = 0;
    int BlockIndex = 0;

signals:
    // One line for the log, in the order the operator reads them.
    void logLine(const QString& line);
    void labelColourChanged(LabelColour colour);
    // After each confirmed block: K of N confirmed, K of N in per cent.
    void progress(int confirmed, int blocks, int percent);
    // The last block was confirmed and "SPE" sent.
    void finished(int blocks);
    // The watchdog ended a loading that had not finished (the label has just
    // turned red).
    void brokenOff(int confirmed, int blocks, LoaderBreak reason);
    // "Прошить": disabled at the press and when the boot loader answers,
    // enabled when the watchdog ends the session.
    void flashButtonEnabled(bool enabled);
    // The command buttons a loading locks (and "Закрыть порт" hidden): from a
    // press with a path until the watchdog ends the session.
    void controlsLocked(bool locked);
    // The session is over and the line has been handed back.
    void ended();

private:
    LoaderHooks hooks();
    ImageReadResult readImage(const QString& path);
    void guarded(void (LoaderSession::*handler)());
    static void enable(QTimer* timer);

    LineHandOver handOver_;
    LoaderDialogue Loader;
    QString portName_;
    bool lineLost_ = false;
};

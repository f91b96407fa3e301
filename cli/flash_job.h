// The loading of one port: the loader port, the boot-loader dialogue and its
// two timers, wired as the console wires them (watchdog 2000 ms restarted by
// every received character, start request repeated once after 1000 ms); the
// loading ends through the watchdog. Several jobs run side by side, one per
// port, on the one event loop.
#pragma once

#include "comport.h"
#include "exit_codes.h"
#include "firmware_image.h"
#include "loader_dialogue.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <optional>

struct FlashOutcome {
    QString port;
    bool ok = false;
    int blocksConfirmed = 0;
    int blockCount = 0;
    double seconds = 0;
    QString reason;   // empty when ok
    QString version;  // what the unit answered to --expect-version, if asked
    ExitCode code = ExitCode::Ok;
};

class FlashJob : public QObject {
    Q_OBJECT
public:
    // image must outlive the job.
    FlashJob(const QString& port, const FirmwareImage& image, int blockCount,
             QObject* parent = nullptr);
    ~FlashJob() override;

    // When set, the job opens the link after the loading and asks the version.
    void ExpectVersion(const QString& version, double timeoutSeconds);

    // Opens the loader port and sends "ASP". A port that will not open ends
    // the job at once (finished is emitted from the event loop).
    void Start();
    // Ctrl-C: ends the loading now, the port closed, K of N kept.
    void Abort();

    const FlashOutcome& Outcome() const { return outcome_; }
    bool Done() const { return done_; }
    int Confirmed() const { return std::min(dialogue_.BlockIndex(), blockCount_); }
    double Elapsed() const { return clock_.isValid() ? clock_.elapsed() / 1000.0 : 0; }

signals:
    // k blocks of n answered "OW"; k == n when the loading has finished.
    void progress(int k, int n);
    void finished();

private:
    void onChars(int count);
    void onWatchdog();
    void askVersion();
    void end(ExitCode code, const QString& reason);

    QString portName_;
    const FirmwareImage& image_;
    int blockCount_;
    TComPort port_;
    LoaderDialogue dialogue_;
    QTimer watchdog_;
    QTimer startRepeat_;
    QElapsedTimer clock_;
    FlashOutcome outcome_;
    QString lastComplaint_; // the last "Wrong CRC ..." line of the dialogue
    QString expectedVersion_;
    double versionTimeout_ = 1.0;
    bool anyAnswer_ = false;
    bool lineLost_ = false;
    bool done_ = false;
    int reported_ = -1;
};

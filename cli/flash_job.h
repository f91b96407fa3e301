// The loading of one port for turnstile-cli: one LoaderSession (the console's
// loader port, watchdog, start repeat and boot-loader dialogue) and what the
// summary needs of it. Several jobs run side by side, one per port, on the one
// event loop, all loading the one image read before them. With an expected
// version, the link is opened after the loading ended and the controller is
// asked its version.
#pragma once

#include "exit_codes.h"
#include "flash_result.h"
#include "loader_session.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class LinkSession;

// Where the job of one port stands, for the progress display.
enum class FlashStage {
    Opening,              // the loader port is being opened
    WaitingForBootLoader, // "ASP" sent, no "SPM" yet
    Loading,              // blocks going out: Confirmed() of BlockCount()
    Settling,             // every block confirmed; the loading ends after the line's silence
    CheckingVersion,      // --expect-version: the link asks the version
    Done,                 // Outcome() holds the result
};

struct FlashOutcome {
    QString port;
    FlashResult result = FlashResult::Ok;
    bool ok = false;
    int blocksConfirmed = 0;
    int blockCount = 0;
    double seconds = 0;
    QString reason;  // empty when ok
    QString version; // what the unit answered to --expect-version, if asked
    ExitCode code = ExitCode::Ok;
};

class FlashJob : public QObject {
    Q_OBJECT
public:
    // blockCount is the image's, known before the loading starts (the
    // progress display counts with it).
    FlashJob(const QString& port, int blockCount, QObject* parent = nullptr, SessionTimerFactory timers = {});

    // When set, the job opens the link after the loading and asks the version.
    void ExpectVersion(const QString& version, double timeoutSeconds);

    // Starts loading image, which has the block count given at construction.
    // A port that will not open ends the job (finished is emitted from the
    // event loop).
    void Start(std::shared_ptr<const FirmwareImage> image);
    // Ctrl-C: ends the loading now, the port closed, K of N kept.
    void Abort();

    const FlashOutcome& Outcome() const { return outcome_; }
    FlashStage Stage() const { return stage_; }
    bool Done() const { return done_; }
    double Elapsed() const { return clock_.isValid() ? clock_.elapsed() / 1000.0 : 0; }
    int Confirmed() const;
    int BlockCount() const { return blockCount_; }

signals:
    // k blocks of n answered "OW".
    void progress(int k, int n);
    // Stage() changed.
    void stageChanged(FlashStage stage);
    // Every event of the loading, as the session reports it (for -v).
    void loaderEvent(const LoaderEvent& event);
    void finished();

private:
    void onEnded(const LoaderOutcome& outcome);
    void askVersion();
    void finish(FlashResult result, const QString& reason);
    void enter(FlashStage stage);

    QString portName_;
    int blockCount_;
    LoaderSession* session_;
    LinkSession* link_ = nullptr; // --expect-version: the link after the loading
    QElapsedTimer clock_;
    FlashOutcome outcome_;
    std::optional<EComPort> openFailure_; // the loader port would not open
    QString expectedVersion_;
    double versionTimeout_ = 1.0;
    bool aborting_ = false;
    bool done_ = false;
    FlashStage stage_ = FlashStage::Opening;
};

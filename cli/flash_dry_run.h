// flash --dry-run on one port: what a loading would meet, with nothing
// written to the boot loader. The port is opened as the link opens it, the
// controller is polled for presence (TUR) and asked its version (AVR), and
// the port is closed; no byte of the boot-loader dialogue ("ASP", "GA", "CR",
// "D", "SPE" or block data) is ever sent. The outcome has the loading's shape:
// result ok (the unit would be loaded), a port failure, controller_silent,
// version_silent, line_lost, line_stalled or interrupted; no block confirmed.
#pragma once

#include "flash_job.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

class LinkSession;
struct LinkAnswer;

class DryRunJob : public QObject {
    Q_OBJECT
public:
    DryRunJob(const QString& port, int blockCount, double versionTimeoutSeconds, QObject* parent = nullptr);

    // Opens the port and polls. A port that will not open ends the job
    // (finished is emitted from the event loop).
    void Start();
    // Ctrl-C: the port closed at once.
    void Abort();

    const FlashOutcome& Outcome() const { return outcome_; }
    bool Done() const { return done_; }

signals:
    void finished();

private:
    void onAnswer(const LinkAnswer& answer);
    void finish(FlashResult result, const QString& reason);

    QString portName_;
    double versionTimeout_;
    LinkSession* session_;
    QElapsedTimer clock_;
    FlashOutcome outcome_;
    bool done_ = false;
};

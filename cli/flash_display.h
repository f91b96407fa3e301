// What a flash run shows while it runs: the progress of every port (bars,
// plain lines or none, as -q, --progress, --json and the terminal decide),
// its clocks ticking, the terminal's width followed, and with -v every answer
// of the boot loader. Everything shown is taken from the jobs' typed state
// and events.
#pragma once

#include "cli_os.h"
#include "command_line.h"
#include "flash_job.h"
#include "flash_progress.h"

#include <QObject>
#include <QTimer>

#include <memory>
#include <vector>

class FlashDisplay : public QObject {
    Q_OBJECT
public:
    // stdoutTerminal: whether stdout is a terminal (stderr is looked at here).
    FlashDisplay(const CliRequest& request, int blockCount, bool stdoutTerminal, QObject* parent = nullptr);
    ~FlashDisplay() override;

    // Port i is loaded by job (kept by the caller for the whole run).
    void Watch(int i, FlashJob* job);
    // Every job is about to start: the first bars are drawn, the clocks start.
    void Begin();
    // Every job has ended: the last state stays on the screen.
    void End();

private:
    void show(int i);
    void onEvent(int i, const LoaderEvent& event);

    const CliRequest& request_;
    int blockCount_;
    cli_os::Stream stream_;
    bool bars_ = false;
    bool verboseAboveBars_ = false;
    std::unique_ptr<FlashProgress> progress_;
    std::unique_ptr<cli_os::ResizeWatcher> resize_;
    std::vector<FlashJob*> jobs_;
    std::vector<PortProgress> rows_;
    QTimer tick_;
};

/*
 * Turns the jobs' signals into rows that a FlashProgress draws, one row per port index. Watch ties
 * a job's progress, stage and loader events to row i. show copies the job's stage and time into
 * that row, and once the job is done, its outcome, then hands the row on. With bars, a one-second
 * tick redraws unfinished rows so their clocks move, and a resize watcher passes on the new width.
 */
#include "flash_display.h"

#include "cli_texts.h"
#include "console_out.h"

FlashDisplay::FlashDisplay(const CliRequest& request, int blockCount, bool stdoutTerminal, QObject* parent)
    : QObject(parent), request_(request), blockCount_(blockCount),
      // With --json the progress goes to stderr: stdout carries the JSON.
      stream_(request.json ? cli_os::Stream::Err : cli_os::Stream::Out),
      jobs_(std::size_t(request.ports.size()), nullptr), rows_(std::size_t(request.ports.size())) {
    // With --json the progress goes to stderr, so stderr's own terminal check decides the style.
    // With auto progress and stderr not a terminal, the style is none.
    const bool streamTerminal = request.json ? cli_os::IsTerminal(cli_os::Stream::Err) : stdoutTerminal;
    const ProgressStyle style = ChooseProgressStyle(request.progress, request.quiet, request.json, streamTerminal);
    bars_ = style == ProgressStyle::Bars;
    // A width of 0, given when there are no bars, lets FlashProgress fall back to its default of
    // 80 columns.
    progress_ = std::make_unique<FlashProgress>(request.ports, style,
                                                request.json ? ProgressStream::Err : ProgressStream::Out,
                                                bars_ ? cli_os::TerminalColumns(stream_) : 0);
    if (bars_) {
        resize_ = std::make_unique<cli_os::ResizeWatcher>(stream_);
        connect(resize_.get(), &cli_os::ResizeWatcher::resized, this,
                [this] { progress_->SetWidth(cli_os::TerminalColumns(stream_)); });
        // The bars' clocks go on while a unit is quiet; a finished bar keeps its time.
        tick_.setInterval(1000);
        connect(&tick_, &QTimer::timeout, this, [this] {
            for (int i = 0; i < int(jobs_.size()); ++i)
                if (jobs_[std::size_t(i)] && !jobs_[std::size_t(i)]->Done()) show(i);
        });
    }
    // -v lines share the screen with the bars when stderr is the terminal too.
    verboseAboveBars_ = bars_ && cli_os::IsTerminal(cli_os::Stream::Err);
    // Every row starts with the image's block count and the expected version, which show does not
    // fill in.
    for (PortProgress& row : rows_) {
        row.blocks = blockCount;
        row.expected = request.expectVersion;
    }
}

FlashDisplay::~FlashDisplay() = default;

void FlashDisplay::Watch(int i, FlashJob* job) {
    jobs_.at(std::size_t(i)) = job;
    connect(job, &FlashJob::progress, this, [this, i](int k, int) {
        // The signal's n is dropped; the row keeps the image's count that was set at construction.
        rows_.at(std::size_t(i)).confirmed = k;
        show(i);
    });
    connect(job, &FlashJob::stageChanged, this, [this, i] { show(i); });
    connect(job, &FlashJob::loaderEvent, this, [this, i](const LoaderEvent& event) { onEvent(i, event); });
}

void FlashDisplay::Begin() {
    if (!bars_) return;
    for (int i = 0; i < int(jobs_.size()); ++i) show(i);
    tick_.start();
}

void FlashDisplay::End() {
    tick_.stop();
    progress_->Flush();
}

void FlashDisplay::show(int i) {
    const FlashJob* job = jobs_.at(std::size_t(i));
    if (!job) return;
    PortProgress& row = rows_.at(std::size_t(i));
    row.stage = job->Stage();
    // A finished row takes the outcome's figures, so its time stops at the job's end while the
    // tick keeps running for the others.
    if (job->Done()) {
        const FlashOutcome& o = job->Outcome();
        row.result = o.result;
        row.confirmed = o.blocksConfirmed;
        row.seconds = o.seconds;
        row.version = o.version;
    } else {
        row.seconds = job->Elapsed();
    }
    progress_->Update(i, row);
}

void FlashDisplay::onEvent(int i, const LoaderEvent& event) {
    PortProgress& row = rows_.at(std::size_t(i));
    // A refusal is recorded even without -v, and a later refusal of another kind replaces it.
    if (event.kind == LoaderEventKind::HeadRefused) row.refusal = LoaderRefusal::Head;
    if (event.kind == LoaderEventKind::DataRefused) row.refusal = LoaderRefusal::Data;
    if (event.kind == LoaderEventKind::WriteRefused) row.refusal = LoaderRefusal::Write;
    if (!request_.verbose) return;
    const QString line = VerboseEventLine(request_.ports.at(i), jobs_.at(std::size_t(i))->Elapsed(), event);
    if (verboseAboveBars_)
        progress_->Above(line);
    else
        PrintErr(line);
}

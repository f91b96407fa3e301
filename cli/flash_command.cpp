/*
 * Runs the flash command from a parsed request to an exit code. The image is read and traced
 * first. A refused image ends the run with exit 4 and one outcome per given port, and no port is
 * opened. Otherwise one job per port, a DryRunJob or a FlashJob, runs on one local event loop that
 * a counter of running jobs quits, and Ctrl-C aborts them all. The outcomes are kept in port order
 * and give the stderr reasons, the per-port lines unless --json, and the worst code.
 */
#include "flash_command.h"

#include "byte_trace.h"
#include "cli_os.h"
#include "cli_texts.h"
#include "console_out.h"
#include "flash_display.h"
#include "flash_dry_run.h"
#include "image_file.h"
#include "flash_job.h"
#include "flash_record.h"
#include "flash_result.h"
#include "flash_summary.h"

#include <QDateTime>
#include <QEventLoop>

#include <memory>

namespace {

// The run's record, with what the command line names.
FlashRun RunOf(const CliRequest& request) {
    // Only the start and what the command line names are set here; Close adds the end time, the
    // code and the units.
    FlashRun run;
    run.started = QDateTime::currentDateTime();
    run.dryRun = request.dryRun;
    run.imagePath = request.fileAsGiven;
    run.expectVersion = request.expectVersion;
    run.traceFile = ByteTraceFile();
    return run;
}

// The trace says what was to be loaded: a trace read cold names its image.
void TraceImage(const CliRequest& request, const ImageFileReading& read, const QString& sha256) {
    // An empty digest is traced as unknown so the line still has a value, and an unasked expected
    // version is traced as "not asked".
    const QString sha = sha256.isEmpty() ? QStringLiteral("unknown") : sha256;
    if (read.result == ImageReadResult::Ok)
        TraceEvent({}, QStringLiteral("image %1, %2 blocks, sha256 %3")
                           .arg(request.fileAsGiven).arg(read.blockCount).arg(sha));
    else
        TraceEvent({}, QStringLiteral("image %1 refused, sha256 %2").arg(request.fileAsGiven, sha));
    TraceEvent({}, request.expectVersion.isEmpty() ? QStringLiteral("expected version: not asked")
                                                   : QStringLiteral("expected version ") + request.expectVersion);
}

// Ends the run: the exit code, and the record when asked for.
ExitCode Close(const CliRequest& request, FlashRun& run, std::vector<FlashOutcome> outcomes, ExitCode code) {
    run.finished = QDateTime::currentDateTime();
    run.exitCode = code;
    if (request.json) {
        const QList<PortListing> listed = ListPorts();
        // Ports are listed once, and every requested device is resolved against that one listing.
        for (const QString& device : request.ports) run.unitPorts.push_back(ResolveUnitPort(device, listed));
        // The record names each port as the command line gave it.
        for (std::size_t i = 0; i < outcomes.size(); ++i)
            outcomes[i].port = request.givenPorts.value(qsizetype(i), outcomes[i].port);
        // outcomes is this function's own copy, so the ports renamed above change nothing the
        // caller holds; value() keeps the job's own port for an index past givenPorts.
        run.units = std::move(outcomes);
        PrintJson(FlashRecord(run));
    }
    return code;
}

// --dry-run: every unit asked at once; nothing is written to a boot loader.
std::vector<FlashOutcome> AskEveryUnit(const CliRequest& request, cli_os::InterruptWatcher& interrupt,
                                       int blockCount) {
    QEventLoop loop;
    std::vector<std::unique_ptr<DryRunJob>> jobs;
    // running counts jobs not yet finished, and each finished lowers it. With three ports, the
    // third finished takes it from 1 to 0 and quits the loop.
    int running = 0;
    for (int i = 0; i < request.ports.size(); ++i) {
        auto job = std::make_unique<DryRunJob>(request.ports.at(i), blockCount, request.timeoutSeconds);
        QObject::connect(job.get(), &DryRunJob::finished, &loop, [&running, &loop] {
            if (--running == 0) loop.quit();
        });
        jobs.push_back(std::move(job));
        ++running;
    }
    // finish ignores a second end, so jobs already done stay as they were and the rest emit
    // finished, which drains the counter.
    QObject::connect(&interrupt, &cli_os::InterruptWatcher::interrupted, &loop, [&jobs] {
        for (auto& job : jobs) job->Abort();
    });
    // Start reports a port that will not open through a zero-delay timer, so no finished arrives
    // before exec and the counter only falls inside the loop.
    for (auto& job : jobs) job->Start();
    // With no ports nothing would ever quit the loop, so exec is skipped.
    if (running > 0) loop.exec();
    std::vector<FlashOutcome> outcomes;
    for (auto& job : jobs) outcomes.push_back(job->Outcome());
    return outcomes;
}

} // namespace

void PrintFlashErrorRecord(ExitCode code, const QString& result, const QString& reason) {
    // Only the code, result and reason are filled; every other field of the record keeps
    // FlashRun's defaults.
    FlashRun run;
    run.exitCode = code;
    run.errorCode = result;
    run.errorReason = reason;
    PrintJson(FlashRecord(run));
}

ExitCode RunFlash(const CliRequest& request, cli_os::InterruptWatcher& interrupt, bool terminal) {
    FlashRun run = RunOf(request);
    // The image is read once, before any port is touched, and every port
    // loads that one copy. Its digest is the reader's own, the same the
    // window records: a line engineer compares it with the release's
    // `sha256sum`.
    const ImageFileReading image = ReadImageFile(request.file);
    run.imageSha256 = QString::fromLatin1(image.sha256.toHex());
    TraceImage(request, image, run.imageSha256);
    if (image.result != ImageReadResult::Ok) {
        const QString text = ImageRefusalText(image);
        PrintErr(text);
        run.errorCode = QString::fromLatin1(ResultCode(FlashResult::ImageRefused).data());
        run.errorReason = text;
        // Every port named keeps its unit: none was touched.
        std::vector<FlashOutcome> untouched;
        // Each outcome carries the refusal text and the port name as the command line gave it.
        for (const QString& port : request.givenPorts) {
            FlashOutcome o;
            o.port = port;
            o.result = FlashResult::ImageRefused;
            o.code = ExitCodeOf(o.result);
            o.reason = text;
            untouched.push_back(o);
        }
        // This returns before any job exists, so no port is opened.
        return Close(request, run, std::move(untouched), ExitCode::FileRefused);
    }
    const int blockCount = image.blockCount;
    run.imageBlocks = blockCount;

    if (request.dryRun) {
        std::vector<FlashOutcome> outcomes = AskEveryUnit(request, interrupt, blockCount);
        for (const FlashOutcome& o : outcomes)
            if (!o.ok && !o.reason.isEmpty()) PrintErr(QStringLiteral("%1: %2").arg(o.port, o.reason));
        if (!request.json)
            for (const FlashOutcome& o : outcomes) PrintOut(DryRunLine(o));
        const ExitCode code = WorstCode(outcomes);
        return Close(request, run, std::move(outcomes), code);
    }

    QEventLoop loop;
    // The display is built before the jobs and watches each by its index, so progress row i is
    // port i.
    FlashDisplay display(request, blockCount, terminal);
    std::vector<std::unique_ptr<FlashJob>> jobs;
    int running = 0;
    for (int i = 0; i < request.ports.size(); ++i) {
        auto job = std::make_unique<FlashJob>(request.ports.at(i), blockCount);
        if (!request.expectVersion.isEmpty())
            job->ExpectVersion(request.expectVersion, request.timeoutSeconds);
        FlashJob* j = job.get();
        display.Watch(i, j);
        QObject::connect(j, &FlashJob::finished, &loop, [&running, &loop] {
            if (--running == 0) loop.quit();
        });
        jobs.push_back(std::move(job));
        ++running;
    }
    QObject::connect(&interrupt, &cli_os::InterruptWatcher::interrupted, &loop, [&jobs] {
        for (auto& job : jobs) job->Abort();
    });
    // Begin draws the first bars before any job starts, so every port has a row from the outset.
    display.Begin();
    for (auto& job : jobs) job->Start(image.image);
    if (running > 0) loop.exec();
    display.End();

    std::vector<FlashOutcome> outcomes;
    for (auto& job : jobs) outcomes.push_back(job->Outcome());
    // Reasons go to stderr even with --json, because stdout then carries only the record.
    for (const FlashOutcome& o : outcomes)
        if (!o.ok && !o.reason.isEmpty()) PrintErr(QStringLiteral("%1: %2").arg(o.port, o.reason));
    if (!request.json)
        for (const FlashOutcome& o : outcomes) PrintOut(SummaryLine(o));
    const ExitCode code = WorstCode(outcomes);
    return Close(request, run, std::move(outcomes), code);
}

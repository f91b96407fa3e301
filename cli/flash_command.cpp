#include "flash_command.h"

#include "cli_os.h"
#include "console_out.h"
#include "flash_job.h"
#include "flash_progress.h"
#include "flash_summary.h"
#include "image_file.h"
#include "loader_texts.h"

#include <QEventLoop>
#include <QTimer>

#include <memory>

ExitCode RunFlash(const CliRequest& request, cli_os::InterruptWatcher& interrupt, bool terminal) {
    // The image is read once, before any port is touched, and every port
    // loads that one copy.
    const ImageFileReading image = ReadImageFile(request.file);
    if (image.result != ImageReadResult::Ok) {
        const std::string_view message = ImageReadMessage(image.result);
        QString text = QString::fromUtf8(message.data(), qsizetype(message.size()));
        if (!image.systemError.isEmpty()) text += QStringLiteral("\n") + image.systemError;
        PrintErr(text);
        return ExitCode::FileRefused;
    }
    const int blockCount = image.blockCount;

    QEventLoop loop;
    FlashProgress progress(request.ports, terminal && !request.json);
    std::vector<std::unique_ptr<FlashJob>> jobs;
    int running = 0;
    for (int i = 0; i < request.ports.size(); ++i) {
        auto job = std::make_unique<FlashJob>(request.ports.at(i), image.image, blockCount);
        if (!request.expectVersion.isEmpty())
            job->ExpectVersion(request.expectVersion, request.timeoutSeconds);
        FlashJob* j = job.get();
        if (!request.json)
            QObject::connect(j, &FlashJob::progress, j,
                             [&progress, i, j](int k, int n) { progress.Update(i, k, n, j->Elapsed()); });
        QObject::connect(j, &FlashJob::finished, &loop, [&running, &loop] {
            if (--running == 0) loop.quit();
        });
        jobs.push_back(std::move(job));
        ++running;
    }
    QObject::connect(&interrupt, &cli_os::InterruptWatcher::interrupted, &loop, [&jobs] {
        for (auto& job : jobs) job->Abort();
    });
    // The bars' clocks go on while a unit is quiet.
    QTimer tick;
    if (terminal && !request.json) {
        tick.setInterval(1000);
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            for (int i = 0; i < int(jobs.size()); ++i)
                if (!jobs[i]->Done() && jobs[i]->Confirmed() < blockCount) // a finished bar keeps its time
                    progress.Update(i, jobs[i]->Confirmed(), blockCount, jobs[i]->Elapsed());
        });
        tick.start();
    }
    for (int i = 0; i < int(jobs.size()); ++i) {
        if (terminal && !request.json) progress.Update(i, 0, blockCount, 0);
        jobs[i]->Start();
    }
    if (running > 0) loop.exec();
    tick.stop();

    std::vector<FlashOutcome> outcomes;
    for (auto& job : jobs) outcomes.push_back(job->Outcome());
    for (const FlashOutcome& o : outcomes)
        if (!o.ok && !o.reason.isEmpty()) PrintErr(QStringLiteral("%1: %2").arg(o.port, o.reason));
    if (request.json)
        WriteOut(QString::fromUtf8(SummaryJson(outcomes)));
    else
        for (const FlashOutcome& o : outcomes) PrintOut(SummaryLine(o));
    return WorstCode(outcomes);
}

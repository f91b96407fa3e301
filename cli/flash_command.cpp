#include "flash_command.h"

#include "cli_os.h"
#include "console_out.h"
#include "flash_display.h"
#include "flash_job.h"
#include "flash_summary.h"
#include "image_file.h"
#include "loader_texts.h"

#include <QEventLoop>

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
    FlashDisplay display(request, blockCount, terminal);
    std::vector<std::unique_ptr<FlashJob>> jobs;
    int running = 0;
    for (int i = 0; i < request.ports.size(); ++i) {
        auto job = std::make_unique<FlashJob>(request.ports.at(i), image.image, blockCount);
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
    display.Begin();
    for (auto& job : jobs) job->Start();
    if (running > 0) loop.exec();
    display.End();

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

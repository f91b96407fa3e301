#include "query_command.h"

#include "console_out.h"
#include "link_run.h"
#include "report_lines.h"

#include <functional>

namespace {

// Opens the link, asks, and waits for the answer the hook finishes with.
ExitCode Ask(const CliRequest& request, cli_os::InterruptWatcher& interrupt,
             const std::function<void(LinkRun&)>& wire, const std::function<void(TTurniket&)>& ask,
             double timeoutSeconds) {
    LinkRun run(request.ports.value(0), interrupt);
    if (const ExitCode opened = run.Open(); opened != ExitCode::Ok) return opened;
    wire(run);
    try {
        ask(run.Link());
    } catch (const std::exception& e) {
        PrintErr(QString::fromUtf8(e.what()));
        return ExitCode::LineLost;
    }
    if (timeoutSeconds > 0) run.FinishAfter(timeoutSeconds, ExitCode::NoAnswer);
    const ExitCode code = run.Exec();
    // Silence is told in the console's words for an unanswered poll.
    if (code == ExitCode::NoAnswer) PrintErr(TurniketLine(tsNot));
    return code;
}

} // namespace

ExitCode RunPoll(const CliRequest& request, cli_os::InterruptWatcher& interrupt) {
    auto wire = [](LinkRun& run) {
        run.Link().OnEvent = [&run](QObject*, const LinkEvent& event) {
            const auto* answer = std::get_if<TurniketEvent>(&event);
            if (!answer) return;
            const TTurniketStatus status = answer->TurniketStatus;
            // tsNot comes from the link's own 500 ms poll timer.
            if (status == tsOk) {
                PrintOut(TurniketLine(status));
                run.Finish(ExitCode::Ok);
            } else {
                run.Finish(ExitCode::NoAnswer);
            }
        };
    };
    return Ask(request, interrupt, wire, [](TTurniket& link) { link.PollTurniket(); }, 0);
}

ExitCode RunVersion(const CliRequest& request, cli_os::InterruptWatcher& interrupt) {
    auto wire = [](LinkRun& run) {
        run.Link().OnEvent = [&run](QObject*, const LinkEvent& event) {
            const auto* version = std::get_if<VersionEvent>(&event);
            if (!version) return;
            PrintOut(VersionLine(version->Ver));
            run.Finish(ExitCode::Ok);
        };
    };
    return Ask(request, interrupt, wire, [](TTurniket& link) { link.RequestVersion(); },
               request.timeoutSeconds);
}

ExitCode RunMode(const CliRequest& request, cli_os::InterruptWatcher& interrupt) {
    auto wire = [](LinkRun& run) {
        run.Link().OnEvent = [&run](QObject*, const LinkEvent& event) {
            const auto* report = std::get_if<SendEvent>(&event);
            // Another report on the way is not the answer.
            if (!report || !IsModeStatus(report->SendStatus)) return;
            PrintOut(SendLine(report->SendStatus));
            run.Finish(ExitCode::Ok);
        };
    };
    return Ask(request, interrupt, wire, [](TTurniket& link) { link.RequestMode(); },
               request.timeoutSeconds);
}

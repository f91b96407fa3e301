#include "query_command.h"

#include "console_out.h"
#include "json_out.h"
#include "link_run.h"
#include "comport_texts.h"
#include "query_record.h"
#include "report_lines.h"
#include "status_codes.h"

#include <QJsonObject>

#include <functional>

namespace {

// What the controller answered, as the console's line and as JSON fields
// (null until the answer comes).
struct Answer {
    QString line;
    QJsonObject fields;
};

struct Question {
    const char* command;
    // 0: the link's own poll timer ends the wait.
    double timeoutSeconds;
    QJsonObject fieldsUnanswered;
    std::function<void(LinkRun&, Answer&)> wire;
    std::function<void(TTurniket&)> ask;
    // Fields for an ending without the answer, once the question went out.
    std::function<void(ExitCode, Answer&)> unanswered;
};

// Opens the link, asks, and waits for the answer the hook finishes with.
ExitCode Ask(const CliRequest& request, cli_os::InterruptWatcher& interrupt, const Question& q) {
    LinkRun run(request.ports.value(0), interrupt);
    Answer answer{{}, q.fieldsUnanswered};
    ExitCode code = run.Open();
    if (code == ExitCode::Ok) {
        q.wire(run, answer);
        try {
            q.ask(run.Link());
        } catch (const std::exception&) {
            // RequestVersion and PollTurniket pass port failures on; a write
            // that failed is told below, anything else means the port is gone.
            if (!run.Link().LastWriteFailure()) {
                run.Complain(PortLostLine(run.PortName()));
                code = ExitCode::LineLost;
            }
        }
        if (code == ExitCode::Ok) code = run.CheckSent();
        if (code == ExitCode::Ok) {
            if (q.timeoutSeconds > 0) run.FinishAfter(q.timeoutSeconds, ExitCode::NoAnswer);
            code = run.Exec();
            // Silence is told in the console's words.
            if (code == ExitCode::NoAnswer) run.Complain(TurniketLine(tsNot));
            if (code != ExitCode::Ok && q.unanswered) q.unanswered(code, answer);
        }
    }
    if (request.json)
        PrintJson(QueryRecord(q.command, request, code, run.ResultCode(code), run.Reason(), answer.fields));
    else if (code == ExitCode::Ok)
        PrintOut(answer.line);
    return code;
}

} // namespace

ExitCode RunPoll(const CliRequest& request, cli_os::InterruptWatcher& interrupt) {
    Question q;
    q.command = "poll";
    q.timeoutSeconds = 0;
    q.fieldsUnanswered = UnansweredFields(QStringLiteral("poll"));
    q.wire = [](LinkRun& run, Answer& answer) {
        run.Link().OnEvent = [&run, &answer](QObject*, const LinkEvent& event) {
            const auto* turniket = std::get_if<ControlTurniket>(&event);
            if (!turniket) return;
            const TTurniketStatus status = turniket->TurniketStatus;
            // tsNot comes from the link's own 500 ms poll timer.
            if (status == tsOk) {
                answer.line = TurniketLine(status);
                answer.fields = {{QStringLiteral("present"), true}, {QStringLiteral("text"), answer.line}};
                run.Finish(ExitCode::Ok);
            } else {
                run.Finish(ExitCode::NoAnswer);
            }
        };
    };
    q.ask = [](TTurniket& link) { link.PollTurniket(); };
    q.unanswered = [](ExitCode code, Answer& answer) {
        if (code == ExitCode::NoAnswer) answer.fields[QStringLiteral("present")] = false;
    };
    return Ask(request, interrupt, q);
}

ExitCode RunVersion(const CliRequest& request, cli_os::InterruptWatcher& interrupt) {
    Question q;
    q.command = "version";
    q.timeoutSeconds = request.timeoutSeconds;
    q.fieldsUnanswered = UnansweredFields(QStringLiteral("version"));
    q.wire = [](LinkRun& run, Answer& answer) {
        run.Link().OnEvent = [&run, &answer](QObject*, const LinkEvent& event) {
            const auto* version = std::get_if<ControlVersion>(&event);
            if (!version) return;
            answer.line = VersionLine(version->Ver);
            answer.fields = {
                {QStringLiteral("version"), QString::fromLatin1(version->Ver.data(), qsizetype(version->Ver.size()))},
                {QStringLiteral("text"), answer.line}};
            run.Finish(ExitCode::Ok);
        };
    };
    q.ask = [](TTurniket& link) { link.RequestVersion(); };
    return Ask(request, interrupt, q);
}

ExitCode RunMode(const CliRequest& request, cli_os::InterruptWatcher& interrupt) {
    Question q;
    q.command = "mode";
    q.timeoutSeconds = request.timeoutSeconds;
    q.fieldsUnanswered = UnansweredFields(QStringLiteral("mode"));
    q.wire = [](LinkRun& run, Answer& answer) {
        run.Link().OnEvent = [&run, &answer](QObject*, const LinkEvent& event) {
            const auto* report = std::get_if<ControlSend>(&event);
            // Another report on the way is not the answer.
            if (!report || !IsModeStatus(report->SendStatus)) return;
            answer.line = SendLine(report->SendStatus);
            answer.fields = {{QStringLiteral("mode"), ModeName(report->SendStatus)},
                             {QStringLiteral("text"), answer.line}};
            run.Finish(ExitCode::Ok);
        };
    };
    q.ask = [](TTurniket& link) { link.RequestMode(); };
    return Ask(request, interrupt, q);
}

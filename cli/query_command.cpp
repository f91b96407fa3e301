#include "query_command.h"

#include "console_out.h"
#include "link_question.h"
#include "query_record.h"
#include "report_lines.h"
#include "result_codes.h"

#include <QJsonObject>

namespace {

// What the controller answered, as the console's line and as JSON fields.
struct Answer {
    QString line;
    QJsonObject fields;
};

// Asks, then prints the answer's line, or the JSON record with `unanswered`
// fields (null until the answer comes) completed by `fill` from the answer.
ExitCode Ask(const char* command, const CliRequest& request, cli_os::InterruptWatcher& interrupt,
             LinkQuestion question, Answer (*fill)(const LinkEvent&)) {
    const QuestionOutcome outcome = AskController(request.ports.value(0), interrupt, [&](LinkSession& session) {
        session.Ask(question, int(request.timeoutSeconds * 1000.0));
        return true;
    });
    Answer answer{{}, UnansweredFields(QString::fromLatin1(command))};
    if (outcome.code == ExitCode::Ok)
        answer = fill(outcome.answer.report);
    else if (question == LinkQuestion::Presence && outcome.code == ExitCode::NoAnswer)
        answer.fields[QStringLiteral("present")] = false;
    if (request.json)
        PrintJson(QueryRecord(command, request, outcome.code, outcome.result, outcome.reason, answer.fields));
    else if (outcome.code == ExitCode::Ok)
        PrintOut(answer.line);
    return outcome.code;
}

Answer Presence(const LinkEvent&) {
    const QString line = TurniketLine(tsOk);
    return {line, {{QStringLiteral("present"), true}, {QStringLiteral("text"), line}}};
}

Answer Version(const LinkEvent& event) {
    const std::string& ver = std::get<ControlVersion>(event).Ver;
    const QString line = VersionLine(ver);
    return {line,
            {{QStringLiteral("version"), QString::fromLatin1(ver.data(), qsizetype(ver.size()))},
             {QStringLiteral("text"), line}}};
}

Answer Mode(const LinkEvent& event) {
    const TSendStatus status = std::get<ControlSend>(event).SendStatus;
    const QString line = SendLine(status);
    return {line, {{QStringLiteral("mode"), ModeName(status)}, {QStringLiteral("text"), line}}};
}

} // namespace

// The presence poll is timed by the link's own 500 ms poll timer.
ExitCode RunPoll(const CliRequest& request, cli_os::InterruptWatcher& interrupt) {
    return Ask("poll", request, interrupt, LinkQuestion::Presence, Presence);
}

ExitCode RunVersion(const CliRequest& request, cli_os::InterruptWatcher& interrupt) {
    return Ask("version", request, interrupt, LinkQuestion::Version, Version);
}

ExitCode RunMode(const CliRequest& request, cli_os::InterruptWatcher& interrupt) {
    return Ask("mode", request, interrupt, LinkQuestion::Mode, Mode);
}

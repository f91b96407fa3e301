/*
 * Runs one question to the controller from start to end. It opens a LinkSession, lets the caller's
 * ask callback send the bytes, and spins a local event loop until the session's answered signal or
 * an interrupt. It then closes the port and sorts the result into a QuestionOutcome with its
 * stable code. Each failure except a refused question is printed on stderr here.
 */
#include "link_question.h"

#include "cli_os.h"
#include "cli_texts.h"
#include "comport_texts.h"
#include "console_out.h"
#include "report_lines.h"
#include "result_codes.h"

#include <QEventLoop>

namespace {

QuestionOutcome Failed(ExitCode code, const QString& reason, bool sent) {
    PrintErr(reason);
    return {code, ResultCode(code), reason, {}, sent};
}

} // namespace

QuestionOutcome AskController(const QString& port, cli_os::InterruptWatcher& interrupt,
                              const std::function<bool(LinkSession&)>& ask) {
    LinkSession session;
    if (const auto failure = session.Open(port)) {
        PrintErr(CannotOpenPortText());
        PrintErr(failure->explanation);
        // The port never opened, so sent is false and the finer port result code is kept.
        return {ExitCode::PortOpen, PortOpenResultCode(failure->reason), failure->explanation, {}, false};
    }
    QEventLoop loop;
    std::optional<LinkAnswer> answer;
    QObject::connect(&session, &LinkSession::answered, &loop, [&](const LinkAnswer& a) {
        answer = a;
        loop.quit();
    });
    QObject::connect(&interrupt, &cli_os::InterruptWatcher::interrupted, &loop, &QEventLoop::quit);
    if (!ask(session)) {
        session.Close();
        // The reason is empty: the callback has already said why.
        return {ExitCode::Failed, ResultCode(ExitCode::Failed), {}, {}, false};
    }
    loop.exec(); // the answer never comes inside ask
    session.Close();
    // No answer after the loop means the interrupt ended it; the question had gone out, so sent is
    // true.
    if (!answer) return {ExitCode::Interrupted, ResultCode(ExitCode::Interrupted), {}, {}, true};
    switch (answer->kind) {
    case AnswerKind::Answered: return {ExitCode::Ok, ResultCode(ExitCode::Ok), {}, *answer, true};
    case AnswerKind::Silent: return Failed(ExitCode::NoAnswer, TurniketLine(tsNot), true); // in the console's words
    case AnswerKind::LineLost: return Failed(ExitCode::LineLost, PortLostLine(port), true);
    // sent is false here: the bytes did not leave.
    case AnswerKind::LineStalled: return Failed(ExitCode::LineStalled, LineStalledText(port), false);
    }
    return Failed(ExitCode::Failed, {}, true);
}

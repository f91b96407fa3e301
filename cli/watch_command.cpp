#include "watch_command.h"

#include "card_answer.h"
#include "console_out.h"
#include "link_run.h"
#include "report_lines.h"

#include <QDateTime>

namespace {
void PrintStamped(const QString& line) {
    if (line.isEmpty()) return;
    const QDateTime now = QDateTime::currentDateTime();
    const QString stamp = now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs);
    PrintOut(stamp + QLatin1Char(' ') + line);
}
} // namespace

ExitCode RunWatch(const CliRequest& request, cli_os::InterruptWatcher& interrupt) {
    LinkRun run(request.ports.value(0), interrupt);
    if (const ExitCode opened = run.Open(); opened != ExitCode::Ok) return opened;

    TTurniket& link = run.Link();
    int cardCount = 0;
    const bool answerCards = request.answerCards;
    link.OnEvent = [&](QObject*, const LinkEvent& event) {
        const CardEvent* card = std::get_if<CardEvent>(&event);
        if (card) ++cardCount;
        PrintStamped(EventLine(event, cardCount));
        // The grant goes out after the line, as the console sends it; marks
        // are never erased here.
        if (card && answerCards) AnswerCard(link, card->Card, false);
    };
    return run.Exec();
}

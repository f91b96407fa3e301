// The window's side of the link's events: one log line per report, and the
// reply to every card read.
#include "card_reply.h"
#include "mainwindow.h"
#include "report_texts.h"
#include "widgets.h"

namespace {
void appendIf(TForm1* form, const char* line) {
    if (line) form->AppendLog(QString::fromUtf8(line));
}
} // namespace

void TForm1::Turniket1ControlSend(QObject*, TSendStatus SendStatus) {
    appendIf(this, SendStatusLine(SendStatus));
}

void TForm1::Turniket1ControlProxod(QObject*, TOpenStatus OpenStatus) {
    appendIf(this, OpenStatusLine(OpenStatus));
}

void TForm1::Turniket1ControlReader(QObject*, TReaderStatus ReaderStatus) {
    appendIf(this, ReaderStatusLine(ReaderStatus));
}

void TForm1::Turniket1ControlTurniket(QObject*, TTurniketStatus TurniketStatus) {
    appendIf(this, TurniketStatusLine(TurniketStatus));
}

void TForm1::Turniket1ControlVersion(QObject*, const std::string& Ver) {
    // The version's three characters are shown as the controller sent them.
    AppendLog(QString::fromUtf8(kVersionPrefix) + QString::fromLatin1(Ver.data(), qsizetype(Ver.size())));
}

void TForm1::Turniket1CardData(QObject*, const TCardDataArgs& args) {
    ++CardCount; // every card event counts, a damaged read too
    if (args.ReadDataStatus == rdsRxDataError) {
        AppendLog(QString::number(CardCount) + QLatin1Char(' ') + QString::fromUtf8(kDamagedCard));
        return;
    }
    AppendLog(QString::number(CardCount) + QString::fromUtf8(kCardLinePiece) +
              QString::number(args.IntCardId) + QStringLiteral(" (") +
              QString::fromLatin1(args.CardId.data(), qsizetype(args.CardId.size())) +
              QLatin1Char(')'));
    // The reply goes out after the line, nested inside the link's parser: a
    // grant empties the link's buffer, and what is still waiting is parsed
    // from there.
    switch (CardReply(args, CheckBox1->isChecked())) {
    case CardGrant::Entry: Turniket1->CardEntry(); break;
    case CardGrant::Exit: Turniket1->CardExit(); break;
    case CardGrant::EraseMarks: Turniket1->EraseMarks(); break;
    case CardGrant::None: break;
    }
}

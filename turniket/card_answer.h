// Sends the grant that answers a card event, as CardReply decides it. The
// window (with its "Стирать оценки" box) and the command-line watcher (marks
// never erased) both answer through here.
#pragma once

#include "turniket.h"

void AnswerCard(TTurniket& link, const TCardDataArgs& args, bool eraseMarks);

// The grant that answers a card event, decided as the console decides it
// (CardReply) with "Стирать оценки" unchecked.
#pragma once

#include "turniket.h"

void AnswerCard(TTurniket& link, const TCardDataArgs& args);

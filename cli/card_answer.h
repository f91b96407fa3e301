// The grant that answers a card event, as the console answers it with
// "Стирать оценки" unchecked.
#pragma once

#include "turniket.h"

void AnswerCard(TTurniket& link, const TCardDataArgs& args);

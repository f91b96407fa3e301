/*
 * Grants entry or exit to match the card event's direction.
 */
#include "card_answer.h"

void AnswerCard(TTurniket& link, const TCardDataArgs& args) {
    if (args.ReadDataStatus == rdsRxDataIn)
        link.CardEntry();
    else if (args.ReadDataStatus == rdsRxDataOut)
        link.CardExit();
}

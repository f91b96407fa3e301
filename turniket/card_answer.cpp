/*
 * Maps CardReply's decision onto the matching TTurniket command; CardGrant::None sends nothing.
 */
#include "card_answer.h"

#include "card_reply.h"

void AnswerCard(TTurniket& link, const TCardDataArgs& args, bool eraseMarks) {
    switch (CardReply(args, eraseMarks)) {
    case CardGrant::Entry: link.CardEntry(); break;
    case CardGrant::Exit: link.CardExit(); break;
    case CardGrant::EraseMarks: link.EraseMarks(); break;
    case CardGrant::None: break;
    }
}

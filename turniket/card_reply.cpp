/*
 * Chooses the grant in a fixed order: a damaged read, then marks erasing, then an unknown
 * direction digit, then the stored direction.
 */
#include "card_reply.h"

CardGrant CardReply(const TCardDataArgs& args, bool eraseMarks) {
    if (args.ReadDataStatus == rdsRxDataError) return CardGrant::None;
    if (eraseMarks) return CardGrant::EraseMarks;
    if (args.DirectionDigit != '1' && args.DirectionDigit != '2') return CardGrant::None;
    if (args.ReadDataStatus == rdsRxDataIn) return CardGrant::Entry;
    if (args.ReadDataStatus == rdsRxDataOut) return CardGrant::Exit;
    return CardGrant::None;
}

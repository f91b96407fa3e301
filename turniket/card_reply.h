// The answer to a card read: which command, if any, the console sends back for
// a CardData event. Every front end that answers cards (the window, the
// command-line watcher) asks here, so they answer alike.
#pragma once

#include "turniket_types.h"

enum class CardGrant {
    None,       // nothing is sent
    Entry,      // CardEntry
    Exit,       // CardExit
    EraseMarks, // EraseMarks ("SAV")
};

// A damaged read gets no answer. With marks erasing on, every other read gets
// EraseMarks whatever its direction. Otherwise the card's direction decides,
// and only a direction the card report itself carried (digit 1 or 2): a report
// with any other digit leaves ReadDataStatus at the previous card's value,
// and answering by it would open the turnstile in a direction nobody asked for.
CardGrant CardReply(const TCardDataArgs& args, bool eraseMarks);

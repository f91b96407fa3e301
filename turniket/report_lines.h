// The log line for each event of the link, built from the shared report
// texts: the window and the command-line tool print the same words.
#pragma once

#include "link_event.h"
#include "turniket_types.h"

#include <QString>

#include <string>

// The line the log shows for an event; empty where it shows none.
// cardNumber is the running number a card's line starts with (the front end
// counts every card event, a damaged read too); other events ignore it.
QString EventLine(const LinkEvent& event, int cardNumber);

// The same, one kind at a time. Empty where the console logs nothing for the
// status.
QString SendLine(TSendStatus status);
QString OpenLine(TOpenStatus status);
QString ReaderLine(TReaderStatus status);
QString TurniketLine(TTurniketStatus status);
QString VersionLine(const std::string& version);
// cardNumber counts every card event since the start, a damaged read too.
QString CardLine(int cardNumber, const TCardDataArgs& args);

// The answers to "ARM": the mode members, not the gate states among them.
bool IsModeStatus(TSendStatus status);

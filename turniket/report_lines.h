// The log line for each event of the link, built from the shared report
// texts: the window and the command-line tool print the same words.
#pragma once

#include "turniket_types.h"

#include <QString>

#include <string>

// Empty where the console logs nothing for the status.
QString SendLine(TSendStatus status);
QString OpenLine(TOpenStatus status);
QString ReaderLine(TReaderStatus status);
QString TurniketLine(TTurniketStatus status);
QString VersionLine(const std::string& version);
// cardNumber counts every card event since the start, a damaged read too.
QString CardLine(int cardNumber, const TCardDataArgs& args);

// The answers to "ARM": the mode members, not the gate states among them.
bool IsModeStatus(TSendStatus status);

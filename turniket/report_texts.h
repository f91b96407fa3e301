// The Russian line for each controller report, as the console's log pane
// and the headless tool print it. Statuses that have no line give nullptr.
#pragma once

#include "turniket_types.h"

const char* SendStatusLine(TSendStatus status);
const char* OpenStatusLine(TOpenStatus status);
const char* ReaderStatusLine(TReaderStatus status);
const char* TurniketStatusLine(TTurniketStatus status);

inline constexpr const char* kVersionPrefix = "Версия турникета: ";
inline constexpr const char* kCardLinePiece = "  Карта №: ";
inline constexpr const char* kDamagedCard = "Данные повреждены";

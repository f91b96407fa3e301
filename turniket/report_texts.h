// The Russian line for each controller report, as the console's log pane
// and the headless tool print it. Statuses that have no line give nullptr.
#pragma once

#include "turniket_types.h"

#include <array>

// The line for each status, by its ordinal; nullptr where it has none.
extern const std::array<const char*, kSendStatusCount> kSendStatusLines;
extern const std::array<const char*, kOpenStatusCount> kOpenStatusLines;
extern const std::array<const char*, kReaderStatusCount> kReaderStatusLines;
extern const std::array<const char*, kTurniketStatusCount> kTurniketStatusLines;

// The same for any value, one read from a file too: nullptr out of range.
const char* SendStatusLine(TSendStatus status);
const char* OpenStatusLine(TOpenStatus status);
const char* ReaderStatusLine(TReaderStatus status);
const char* TurniketStatusLine(TTurniketStatus status);

inline constexpr const char* kVersionPrefix = "Версия турникета: ";
inline constexpr const char* kCardLinePiece = "  Карта №: ";
inline constexpr const char* kDamagedCard = "Данные повреждены";

#include "report_texts.h"

#include <cstddef>
#include <utility>

namespace {
// A table by status from (status, line) pairs; nullptr where none is given.
template <std::size_t N, class Status, std::size_t M>
constexpr std::array<const char*, N> linesByStatus(const std::pair<Status, const char*> (&pairs)[M]) {
    std::array<const char*, N> lines{};
    for (const auto& [status, line] : pairs) lines[std::size_t(status)] = line;
    return lines;
}
} // namespace

// The texts are the controller's established wording, kept character for
// character: the Latin "c" in "c E-marine", "c MIFARE" and "Mifare c", the
// Latin "A" that starts "AВТОНОМНЫЙ", the double blanks before "и" in MOD5 and
// MOD6, and "запкускается".
constexpr std::array<const char*, kSendStatusCount> kSendStatusLines = linesByStatus<kSendStatusCount, TSendStatus>({
    {ssSaveOk, "Оценки стерты"},
    {ssGerOn, "Геркон открыт"},
    {ssGerOff, "Геркон закрыт"},
    {ssProxodIn, "Осуществлен проход на ВХОД"},
    {ssProxodOut, "Осуществлен проход на ВЫХОД"},
    {ssDatError, "Турникет ЗАВИС над Датчиками!!!"},
    {ssErrReadIn, "Турникет Завис над Датчиками а к считывателю на ВХОД к поднесли карту"},
    {ssErrReadOut, "Турникет Завис над Датчиками а к считывателю на ВЫХОД к поднесли карту"},
    {ssDatErrIn, "Турникет Завис над Датчиками а турникет на ВХОД хотят открыть"},
    {ssDatErrOut, "Турникет Завис над Датчиками а турникет на ВЫХОД хотят открыть"},
    {ssMod4, "MOD4 Такой режим только для MIFARE!!!!"},
    {ssMod3, "MOD3 Турникет c E-marine TX и интерфейс 485 VELMORN"},
    {ssMod2, "MOD2 Турникет c E-marine TX и интерфейс DALLAS"},
    {ssMod1, "MOD1 Турникет c E-marine TX и интерфейс WIEGAND"},
    {ssMod5, "MOD5 Турникет c MIFARE  и интерфейс WIEGAND"},
    {ssMod6, "MOD6 Турникет c MIFARE  и интерфейс DALLAS"},
    {ssMod7, "MOD7 Турникет c MIFARE и интерфейс 485 VELMORN"},
    {ssMod8, "MOD8 Турникет c MIFARE и интерфейс 485 TIRBOLA"},
    {ssMod0, "MOD0 Турникет не запкускается"},
    {ssAKZ1, "Калитка №1 закрыта"},
    {ssAKO1, "Калитка №1 открыта"},
    {ssAKZ2, "Калитка №2 закрыта"},
    {ssAKO2, "Калитка №2 открыта"},
    {ssModA, "MOD A - RS485 (Mifare без проверки ключа), Wiegand 26, Dallas"},
    {ssModB, "MOD B - RS485 (Mifare c проверкой ключа), Wiegand 26, Dallas"},
    {ssModC, "MOD C AВТОНОМНЫЙ режим"},
    {ssModD, "MOD D Запись МАСТЕР-КАРТЫ"},
    // pulses, "all" reports, NOSV, AKZS, AKOS: no line
});

const char* SendStatusLine(TSendStatus status) {
    return std::size_t(status) < kSendStatusLines.size() ? kSendStatusLines[status] : nullptr;
}

constexpr std::array<const char*, kOpenStatusCount> kOpenStatusLines = linesByStatus<kOpenStatusCount, TOpenStatus>({
    {osProxodInOk, "Был проход на ВХОД по карте!"},
    {osProxodOutOk, "Был проход на ВыХОД по карте!"},
    {osProxodInNot, "Истекло время прохода на ВХОД по карте!"},
    {osProxodOutNot, "Истекло время прохода на ВыХОД по карте!"},
    {osKeyMFOk, "Ключ записан"},
    {osProxodDirectInOk, "Был проход на ВХОД от ОХРАНЫ!"},
    {osProxodDirectOutOk, "Был проход на ВыХОД от ОХРАНЫ!"},
    {osProxodDirectInNot, "Истекло время прохода на ВХОД от ОХРАНЫ!"},
    {osProxodDirectOutNot, "Истекло время прохода на ВыХОД от ОХРАНЫ!"},
});

const char* OpenStatusLine(TOpenStatus status) {
    return std::size_t(status) < kOpenStatusLines.size() ? kOpenStatusLines[status] : nullptr;
}

// Under the window's isInvers the controller's "ERS2" arrives as ...In:
// the line names the reader number of the controller's report.
constexpr std::array<const char*, kReaderStatusCount> kReaderStatusLines = linesByStatus<kReaderStatusCount, TReaderStatus>({
    {rsReaderErrorIn, "Считыватель 2 не работает!!!"},
    {rsReaderErrorOut, "Считыватель 1 не работает!!!"},
});

const char* ReaderStatusLine(TReaderStatus status) {
    return std::size_t(status) < kReaderStatusLines.size() ? kReaderStatusLines[status] : nullptr;
}

constexpr std::array<const char*, kTurniketStatusCount> kTurniketStatusLines = linesByStatus<kTurniketStatusCount, TTurniketStatus>({
    {tsOk, "Турникет присутствует :)"},
    {tsNot, "Турникет не отзывается :-("},
});

const char* TurniketStatusLine(TTurniketStatus status) {
    return std::size_t(status) < kTurniketStatusLines.size() ? kTurniketStatusLines[status] : nullptr;
}

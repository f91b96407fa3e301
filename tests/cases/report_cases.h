// The controller's fixed reports and what each one sets, under both direction
// settings, for the Qt tests and the Qt-free runner alike. Written out
// independently of the parser's own table.
#pragma once

#include "turniket_types.h"

namespace test_cases {

// One row per fixed report the controller can send. The row gives the event it arrives under, the
// member it sets under each direction setting, and the log line it makes. The table is kept apart
// from the parser's own table, so a slip in one does not hide in the other.
struct FixedCase {
    // The exact report text, e.g. "OPE1". For direction reports the last digit, 1 or 2, names the
    // direction; the other rows carry no direction.
    const char* report;
    // One of "ControlProxod", "ControlReader" or "ControlSend" in this table.
    const char* event;
    // For a digit-1 or digit-2 report the two members are swapped between settings. OPE1 gives
    // osProxodInOk under isNotInvers and osProxodOutOk under isInvers. Rows without a direction
    // give the same member twice.
    int notInvers; // member under isNotInvers
    int invers;    // member under isInvers
    // The log line under isInvers (the window's setting; digit 2 is the
    // entry); "" for a report that makes none.
    const char* line;
};

// Every report row is listed once. The MOD rows give their member as a bare number, the same under
// both settings. Reports such as PUL1 or ALL2 set a member but log nothing, hence "". Under
// isInvers a digit-1 line speaks of ВыХОД and a digit-2 line of ВХОД, matching the note on `line`.
inline const FixedCase kFixedCases[] = {
    {"OKOK1OKOK2", "ControlProxod", osKeyMFOk, osKeyMFOk, "Ключ записан"},
    {"OPE1", "ControlProxod", osProxodInOk, osProxodOutOk, "Был проход на ВыХОД по карте!"},
    {"OPE2", "ControlProxod", osProxodOutOk, osProxodInOk, "Был проход на ВХОД по карте!"},
    {"NOT1", "ControlProxod", osProxodInNot, osProxodOutNot, "Истекло время прохода на ВыХОД по карте!"},
    {"NOT2", "ControlProxod", osProxodOutNot, osProxodInNot, "Истекло время прохода на ВХОД по карте!"},
    {"OPD1", "ControlProxod", osProxodDirectInOk, osProxodDirectOutOk, "Был проход на ВыХОД от ОХРАНЫ!"},
    {"OPD2", "ControlProxod", osProxodDirectOutOk, osProxodDirectInOk, "Был проход на ВХОД от ОХРАНЫ!"},
    {"NOD1", "ControlProxod", osProxodDirectInNot, osProxodDirectOutNot, "Истекло время прохода на ВыХОД от ОХРАНЫ!"},
    {"NOD2", "ControlProxod", osProxodDirectOutNot, osProxodDirectInNot, "Истекло время прохода на ВХОД от ОХРАНЫ!"},
    {"ERS1", "ControlReader", rsReaderErrorIn, rsReaderErrorOut, "Считыватель 1 не работает!!!"},
    {"ERS2", "ControlReader", rsReaderErrorOut, rsReaderErrorIn, "Считыватель 2 не работает!!!"},
    {"PUL1", "ControlSend", ssOkPulsIn, ssOkPulsOut, ""},
    {"PUL2", "ControlSend", ssOkPulsOut, ssOkPulsIn, ""},
    {"PDE1", "ControlSend", ssDatErrIn, ssDatErrOut, "Турникет Завис над Датчиками а турникет на ВЫХОД хотят открыть"},
    {"PDE2", "ControlSend", ssDatErrOut, ssDatErrIn, "Турникет Завис над Датчиками а турникет на ВХОД хотят открыть"},
    {"ALL1", "ControlSend", ssOkAllIn, ssOkAllOut, ""},
    {"ALL2", "ControlSend", ssOkAllOut, ssOkAllIn, ""},
    {"ADS1", "ControlSend", ssNoAllIn, ssNoAllOut, ""},
    {"ADS2", "ControlSend", ssNoAllOut, ssNoAllIn, ""},
    {"PXD1", "ControlSend", ssProxodIn, ssProxodOut, "Осуществлен проход на ВЫХОД"},
    {"PXD2", "ControlSend", ssProxodOut, ssProxodIn, "Осуществлен проход на ВХОД"},
    {"ERR1", "ControlSend", ssErrReadIn, ssErrReadOut, "Турникет Завис над Датчиками а к считывателю на ВЫХОД к поднесли карту"},
    {"ERR2", "ControlSend", ssErrReadOut, ssErrReadIn, "Турникет Завис над Датчиками а к считывателю на ВХОД к поднесли карту"},
    {"NOSV", "ControlSend", ssSaveNo, ssSaveNo, ""},
    {"OKSV", "ControlSend", ssSaveOk, ssSaveOk, "Оценки стерты"},
    {"OPEG", "ControlSend", ssGerOn, ssGerOn, "Геркон открыт"},
    {"CLOG", "ControlSend", ssGerOff, ssGerOff, "Геркон закрыт"},
    {"DTER", "ControlSend", ssDatError, ssDatError, "Турникет ЗАВИС над Датчиками!!!"},
    {"MOD0", "ControlSend", 26, 26, "MOD0 Турникет не запкускается"},
    {"MOD1", "ControlSend", 21, 21, "MOD1 Турникет c E-marine TX и интерфейс WIEGAND"},
    {"MOD2", "ControlSend", 20, 20, "MOD2 Турникет c E-marine TX и интерфейс DALLAS"},
    {"MOD3", "ControlSend", 19, 19, "MOD3 Турникет c E-marine TX и интерфейс 485 VELMORN"},
    {"MOD4", "ControlSend", 18, 18, "MOD4 Такой режим только для MIFARE!!!!"},
    {"MOD5", "ControlSend", 22, 22, "MOD5 Турникет c MIFARE  и интерфейс WIEGAND"},
    {"MOD6", "ControlSend", 23, 23, "MOD6 Турникет c MIFARE  и интерфейс DALLAS"},
    {"MOD7", "ControlSend", 24, 24, "MOD7 Турникет c MIFARE и интерфейс 485 VELMORN"},
    {"MOD8", "ControlSend", 25, 25, "MOD8 Турникет c MIFARE и интерфейс 485 TIRBOLA"},
    {"MODA", "ControlSend", 33, 33, "MOD A - RS485 (Mifare без проверки ключа), Wiegand 26, Dallas"},
    {"MODB", "ControlSend", 34, 34, "MOD B - RS485 (Mifare c проверкой ключа), Wiegand 26, Dallas"},
    {"MODC", "ControlSend", 35, 35, "MOD C AВТОНОМНЫЙ режим"},
    {"MODD", "ControlSend", 36, 36, "MOD D Запись МАСТЕР-КАРТЫ"},
    {"AKOS", "ControlSend", ssAKOS, ssAKOS, ""},
    // Gate numbers, not directions: never swapped.
    {"AKO1", "ControlSend", ssAKO1, ssAKO1, "Калитка №1 открыта"},
    {"AKZ1", "ControlSend", ssAKZ1, ssAKZ1, "Калитка №1 закрыта"},
    {"AKO2", "ControlSend", ssAKO2, ssAKO2, "Калитка №2 открыта"},
    {"AKZ2", "ControlSend", ssAKZ2, ssAKZ2, "Калитка №2 закрыта"},
};

} // namespace test_cases

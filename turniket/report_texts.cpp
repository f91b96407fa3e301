#include "report_texts.h"

// The texts are the controller's established wording, kept character for
// character: the Latin "c" in "c E-marine", "c MIFARE" and "Mifare c", the
// Latin "A" that starts "AВТОНОМНЫЙ", the double blanks before "и" in MOD5 and
// MOD6, and "запкускается".
const char* SendStatusLine(TSendStatus status) {
    switch (status) {
    case ssSaveOk: return "Оценки стерты";
    case ssGerOn: return "Геркон открыт";
    case ssGerOff: return "Геркон закрыт";
    case ssProxodIn: return "Осуществлен проход на ВХОД";
    case ssProxodOut: return "Осуществлен проход на ВЫХОД";
    case ssDatError: return "Турникет ЗАВИС над Датчиками!!!";
    case ssErrReadIn: return "Турникет Завис над Датчиками а к считывателю на ВХОД к поднесли карту";
    case ssErrReadOut: return "Турникет Завис над Датчиками а к считывателю на ВЫХОД к поднесли карту";
    case ssDatErrIn: return "Турникет Завис над Датчиками а турникет на ВХОД хотят открыть";
    case ssDatErrOut: return "Турникет Завис над Датчиками а турникет на ВЫХОД хотят открыть";
    case ssMod4: return "MOD4 Такой режим только для MIFARE!!!!";
    case ssMod3: return "MOD3 Турникет c E-marine TX и интерфейс 485 VELMORN";
    case ssMod2: return "MOD2 Турникет c E-marine TX и интерфейс DALLAS";
    case ssMod1: return "MOD1 Турникет c E-marine TX и интерфейс WIEGAND";
    case ssMod5: return "MOD5 Турникет c MIFARE  и интерфейс WIEGAND";
    case ssMod6: return "MOD6 Турникет c MIFARE  и интерфейс DALLAS";
    case ssMod7: return "MOD7 Турникет c MIFARE и интерфейс 485 VELMORN";
    case ssMod8: return "MOD8 Турникет c MIFARE и интерфейс 485 TIRBOLA";
    case ssMod0: return "MOD0 Турникет не запкускается";
    case ssAKZ1: return "Калитка №1 закрыта";
    case ssAKO1: return "Калитка №1 открыта";
    case ssAKZ2: return "Калитка №2 закрыта";
    case ssAKO2: return "Калитка №2 открыта";
    case ssModA: return "MOD A - RS485 (Mifare без проверки ключа), Wiegand 26, Dallas";
    case ssModB: return "MOD B - RS485 (Mifare c проверкой ключа), Wiegand 26, Dallas";
    case ssModC: return "MOD C AВТОНОМНЫЙ режим";
    case ssModD: return "MOD D Запись МАСТЕР-КАРТЫ";
    default: return nullptr; // pulses, "all" reports, NOSV, AKZS, AKOS: no line
    }
}

const char* OpenStatusLine(TOpenStatus status) {
    switch (status) {
    case osProxodInOk: return "Был проход на ВХОД по карте!";
    case osProxodOutOk: return "Был проход на ВыХОД по карте!";
    case osProxodInNot: return "Истекло время прохода на ВХОД по карте!";
    case osProxodOutNot: return "Истекло время прохода на ВыХОД по карте!";
    case osKeyMFOk: return "Ключ записан";
    case osProxodDirectInOk: return "Был проход на ВХОД от ОХРАНЫ!";
    case osProxodDirectOutOk: return "Был проход на ВыХОД от ОХРАНЫ!";
    case osProxodDirectInNot: return "Истекло время прохода на ВХОД от ОХРАНЫ!";
    case osProxodDirectOutNot: return "Истекло время прохода на ВыХОД от ОХРАНЫ!";
    default: return nullptr;
    }
}

const char* ReaderStatusLine(TReaderStatus status) {
    // Under the window's isInvers the controller's "ERS2" arrives as ...In:
    // the line names the reader number of the controller's report.
    switch (status) {
    case rsReaderErrorIn: return "Считыватель 2 не работает!!!";
    case rsReaderErrorOut: return "Считыватель 1 не работает!!!";
    default: return nullptr;
    }
}

const char* TurniketStatusLine(TTurniketStatus status) {
    switch (status) {
    case tsOk: return "Турникет присутствует :)";
    case tsNot: return "Турникет не отзывается :-(";
    }
    return nullptr;
}

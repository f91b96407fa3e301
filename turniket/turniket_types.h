// Status enumerations of the turnstile link. The ordinals are part of the
// contract with the event log and must not be reordered.
#pragma once

#include <cstdint>
#include <string>

// A byte string: any byte value, 0x00 included.
using ByteString = std::string;

enum TOpenStatus : std::uint8_t {
    osUnknown = 0,
    osProxodInOk = 1,
    osProxodOutOk = 2,
    osProxodInNot = 3,
    osProxodOutNot = 4,
    osKeyMFOk = 5,
    osProxodDirectInOk = 6,
    osProxodDirectOutOk = 7,
    osProxodDirectInNot = 8,
    osProxodDirectOutNot = 9,
};
constexpr int kOpenStatusCount = 10;

enum TSendStatus : std::uint8_t {
    ssUnknown = 0,
    ssOkPulsIn = 1,
    ssOkPulsOut = 2,
    ssOkAllIn = 3,
    ssOkAllOut = 4,
    ssNoAllIn = 5,
    ssNoAllOut = 6,
    ssSaveNo = 7,
    ssSaveOk = 8,
    ssGerOn = 9,
    ssGerOff = 10,
    ssProxodIn = 11,
    ssProxodOut = 12,
    ssDatError = 13,
    ssErrReadIn = 14,
    ssErrReadOut = 15,
    ssDatErrIn = 16,
    ssDatErrOut = 17,
    ssMod4 = 18, // the mode members 18..21 run from 4 down to 1
    ssMod3 = 19,
    ssMod2 = 20,
    ssMod1 = 21,
    ssMod5 = 22,
    ssMod6 = 23,
    ssMod7 = 24,
    ssMod8 = 25,
    ssMod0 = 26,
    ssAKZS = 27,
    ssAKOS = 28,
    ssAKZ1 = 29,
    ssAKO1 = 30,
    ssAKZ2 = 31,
    ssAKO2 = 32,
    ssModA = 33,
    ssModB = 34,
    ssModC = 35,
    ssModD = 36,
};
constexpr int kSendStatusCount = 37;

enum TReaderStatus : std::uint8_t {
    rsUnknown = 0,
    rsReaderErrorIn = 1,
    rsReaderErrorOut = 2,
};
constexpr int kReaderStatusCount = 3;

enum TTurniketStatus : std::uint8_t {
    tsOk = 0,
    tsNot = 1,
};
constexpr int kTurniketStatusCount = 2;

enum TReadDataStatus : std::uint8_t {
    rdsUnknown = 0,
    rdsRxDataIn = 1,
    rdsRxDataOut = 2,
    rdsRxDataError = 3,
};

// isInvers: the controller's direction 2 is the entry, 1 the exit.
enum TInversStatus : std::uint8_t {
    isInvers = 0,
    isNotInvers = 1,
};

// Arguments of the CardData event, in the order the event declares them.
struct TCardDataArgs {
    TReadDataStatus ReadDataStatus = rdsUnknown;
    std::string CardId;       // 8 upper-case hex digits, most significant byte first
    std::int32_t MarkCnt = 0; // limited to 13
    std::int32_t SessionID = 0;
    ByteString Marks;         // 5 * MarkCnt raw bytes
    std::int32_t IntCardId = 0;
    std::int32_t Status_Card = 0;
    bool fDataError = false;
    // The card report's own direction character as received. Only '1' and '2'
    // set ReadDataStatus; with any other, ReadDataStatus is the previous card's.
    char DirectionDigit = 0;
};

// The controller's fixed reports and what each one sets, under both direction
// settings, for the Qt tests and the Qt-free runner alike. Written out
// independently of the parser's own table.
#pragma once

#include "turniket_types.h"

namespace test_cases {

struct FixedCase {
    const char* report;
    const char* event;
    int notInvers; // member under isNotInvers
    int invers;    // member under isInvers
};

inline const FixedCase kFixedCases[] = {
    {"OKOK1OKOK2", "ControlProxod", osKeyMFOk, osKeyMFOk},
    {"OPE1", "ControlProxod", osProxodInOk, osProxodOutOk},
    {"OPE2", "ControlProxod", osProxodOutOk, osProxodInOk},
    {"NOT1", "ControlProxod", osProxodInNot, osProxodOutNot},
    {"NOT2", "ControlProxod", osProxodOutNot, osProxodInNot},
    {"OPD1", "ControlProxod", osProxodDirectInOk, osProxodDirectOutOk},
    {"OPD2", "ControlProxod", osProxodDirectOutOk, osProxodDirectInOk},
    {"NOD1", "ControlProxod", osProxodDirectInNot, osProxodDirectOutNot},
    {"NOD2", "ControlProxod", osProxodDirectOutNot, osProxodDirectInNot},
    {"ERS1", "ControlReader", rsReaderErrorIn, rsReaderErrorOut},
    {"ERS2", "ControlReader", rsReaderErrorOut, rsReaderErrorIn},
    {"PUL1", "ControlSend", ssOkPulsIn, ssOkPulsOut},
    {"PUL2", "ControlSend", ssOkPulsOut, ssOkPulsIn},
    {"PDE1", "ControlSend", ssDatErrIn, ssDatErrOut},
    {"PDE2", "ControlSend", ssDatErrOut, ssDatErrIn},
    {"ALL1", "ControlSend", ssOkAllIn, ssOkAllOut},
    {"ALL2", "ControlSend", ssOkAllOut, ssOkAllIn},
    {"ADS1", "ControlSend", ssNoAllIn, ssNoAllOut},
    {"ADS2", "ControlSend", ssNoAllOut, ssNoAllIn},
    {"PXD1", "ControlSend", ssProxodIn, ssProxodOut},
    {"PXD2", "ControlSend", ssProxodOut, ssProxodIn},
    {"ERR1", "ControlSend", ssErrReadIn, ssErrReadOut},
    {"ERR2", "ControlSend", ssErrReadOut, ssErrReadIn},
    {"NOSV", "ControlSend", ssSaveNo, ssSaveNo},
    {"OKSV", "ControlSend", ssSaveOk, ssSaveOk},
    {"OPEG", "ControlSend", ssGerOn, ssGerOn},
    {"CLOG", "ControlSend", ssGerOff, ssGerOff},
    {"DTER", "ControlSend", ssDatError, ssDatError},
    {"MOD0", "ControlSend", 26, 26},
    {"MOD1", "ControlSend", 21, 21},
    {"MOD2", "ControlSend", 20, 20},
    {"MOD3", "ControlSend", 19, 19},
    {"MOD4", "ControlSend", 18, 18},
    {"MOD5", "ControlSend", 22, 22},
    {"MOD6", "ControlSend", 23, 23},
    {"MOD7", "ControlSend", 24, 24},
    {"MOD8", "ControlSend", 25, 25},
    {"MODA", "ControlSend", 33, 33},
    {"MODB", "ControlSend", 34, 34},
    {"MODC", "ControlSend", 35, 35},
    {"MODD", "ControlSend", 36, 36},
    {"AKOS", "ControlSend", ssAKOS, ssAKOS},
    // Gate numbers, not directions: never swapped.
    {"AKO1", "ControlSend", ssAKO1, ssAKO1},
    {"AKZ1", "ControlSend", ssAKZ1, ssAKZ1},
    {"AKO2", "ControlSend", ssAKO2, ssAKO2},
    {"AKZ2", "ControlSend", ssAKZ2, ssAKZ2},
};

} // namespace test_cases

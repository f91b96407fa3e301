#include "commands.h"

namespace {
struct Texts {
    std::string_view notInvers;
    std::string_view invers;
};

// Direction digit 1 is the entry under isNotInvers and the exit under isInvers.
constexpr Texts kTexts[] = {
    {"413130", "413230"}, // SingleEntry    A10 / A20
    {"413230", "413130"}, // SingleExit     A20 / A10
    {"413139", "413239"}, // PermanentEntry A19 / A29
    {"413239", "413139"}, // PermanentExit  A29 / A19
    {"413137", "413237"}, // CloseEntry     A17 / A27
    {"413237", "413137"}, // CloseExit      A27 / A17
    {"413135", "413235"}, // CardEntry      A15 / A25
    {"413235", "413135"}, // CardExit       A25 / A15
};
} // namespace

std::string_view DirectionCommandHex(DirectionCommand cmd, TInversStatus invers) {
    const Texts& t = kTexts[static_cast<int>(cmd)];
    return invers == isInvers ? t.invers : t.notInvers;
}

/*
 * Maps exit codes, port-open reasons and the link's status enumerations to the fixed lowercase
 * names that JSON records carry. Status names sit in constexpr tables indexed by each
 * enumeration's ordinal, and static_asserts check at compile time each table's length and that no
 * two names repeat. A lookup outside a table gives "unknown" instead of reading past it. ModeName
 * turns the mode members, which are not declared in numeric order, into the digit or letter the
 * controller uses.
 */
#include "result_codes.h"

#include "port_failure_codes.h"

#include <array>
#include <string_view>

// Each ExitCode has its own name except PortOpen, which gives the general port failure code; a
// caller that knows why the port failed uses PortOpenResultCode for the finer name.
const char* ResultCode(ExitCode code) {
    switch (code) {
    case ExitCode::Ok: return "ok";
    case ExitCode::Failed: return "failed";
    case ExitCode::Usage: return "usage";
    case ExitCode::PortOpen: return port_code::kFailed.data();
    case ExitCode::FileRefused: return "file_refused";
    case ExitCode::NoAnswer: return "no_answer";
    case ExitCode::LineLost: return "line_lost";
    case ExitCode::LineStalled: return "line_stalled";
    case ExitCode::VersionMismatch: return "version_mismatch";
    case ExitCode::Interrupted: return "interrupted";
    }
    // Reached only for a value outside the listed enumerators, such as an integer cast to
    // ExitCode, which then reads as a plain failure.
    return "failed";
}

const char* PortOpenResultCode(EComPort::Reason reason) { return PortFailureCode(reason).data(); }
namespace {
// Indexed by the enumerations' ordinals, which never change.
constexpr std::array kSendCodes{
    "unknown", // ssUnknown
    "pulse_in", // ssOkPulsIn
    "pulse_out", // ssOkPulsOut
    "all_in", // ssOkAllIn
    "all_out", // ssOkAllOut
    "no_all_in", // ssNoAllIn
    "no_all_out", // ssNoAllOut
    "marks_not_erased", // ssSaveNo
    "marks_erased", // ssSaveOk
    "reed_switch_open", // ssGerOn
    "reed_switch_closed", // ssGerOff
    "passage_in", // ssProxodIn
    "passage_out", // ssProxodOut
    "stuck_on_sensors", // ssDatError
    "stuck_card_at_reader_in", // ssErrReadIn
    "stuck_card_at_reader_out", // ssErrReadOut
    "stuck_open_asked_in", // ssDatErrIn
    "stuck_open_asked_out", // ssDatErrOut
    "mode_4", // ssMod4
    "mode_3", // ssMod3
    "mode_2", // ssMod2
    "mode_1", // ssMod1
    "mode_5", // ssMod5
    "mode_6", // ssMod6
    "mode_7", // ssMod7
    "mode_8", // ssMod8
    "mode_0", // ssMod0
    "gates_closed", // ssAKZS
    "gates_open", // ssAKOS
    "gate_1_closed", // ssAKZ1
    "gate_1_open", // ssAKO1
    "gate_2_closed", // ssAKZ2
    "gate_2_open", // ssAKO2
    "mode_a", // ssModA
    "mode_b", // ssModB
    "mode_c", // ssModC
    "mode_d", // ssModD
};
// A length that differs from kSendStatusCount stops the build, so no status can be named by its
// neighbour's code.
static_assert(kSendCodes.size() == kSendStatusCount);

constexpr std::array kOpenCodes{
    "unknown",
    "card_passage_in",
    "card_passage_out",
    "card_passage_in_timed_out",
    "card_passage_out_timed_out",
    "key_written",
    "guard_passage_in",
    "guard_passage_out",
    "guard_passage_in_timed_out",
    "guard_passage_out_timed_out",
};
// The table ends at osProxodDirectOutNot, so its length is that ordinal plus one.
static_assert(kOpenCodes.size() == osProxodDirectOutNot + 1);

constexpr std::array kReaderCodes{"unknown", "reader_failed_in", "reader_failed_out"};
static_assert(kReaderCodes.size() == rsReaderErrorOut + 1);

constexpr std::array kReadDataCodes{"unknown", "in", "out", "damaged"};
static_assert(kReadDataCodes.size() == rdsRxDataError + 1);

// A script tells the statuses apart by these names alone.
template <class Table>
constexpr bool Distinct(const Table& table) {
    // Compares every pair once; at compile time a repeated name, such as two "mode_1" entries,
    // makes the static_assert below fail.
    for (std::size_t i = 0; i < table.size(); ++i)
        for (std::size_t j = i + 1; j < table.size(); ++j)
            if (std::string_view(table[i]) == std::string_view(table[j])) return false;
    return true;
}
static_assert(Distinct(kSendCodes) && Distinct(kOpenCodes) && Distinct(kReaderCodes) && Distinct(kReadDataCodes));

template <class Table>
const char* Lookup(const Table& table, int ordinal) {
    // A negative ordinal, or one at or past the size, gives "unknown"; for example ordinal 37 in
    // the 37-entry send table.
    return ordinal >= 0 && std::size_t(ordinal) < table.size() ? table[std::size_t(ordinal)] : "unknown";
}
} // namespace

const char* SendStatusCode(TSendStatus status) { return Lookup(kSendCodes, status); }
const char* OpenStatusCode(TOpenStatus status) { return Lookup(kOpenCodes, status); }
const char* ReaderStatusCode(TReaderStatus status) { return Lookup(kReaderCodes, status); }
const char* ReadDataStatusCode(TReadDataStatus status) { return Lookup(kReadDataCodes, status); }

// The mode members run 4, 3, 2, 1, then 5 to 8, then 0, and later A to D.
QString ModeName(TSendStatus status) {
    // ssMod4 to ssMod1 count down, so ssMod2, two past ssMod4, gives 4 - 2 = 2; ssMod5 to ssMod8
    // count up, so ssMod7 gives 5 + 2 = 7.
    if (status >= ssMod4 && status <= ssMod1) return QString::number(4 - (status - ssMod4));
    if (status >= ssMod5 && status <= ssMod8) return QString::number(5 + (status - ssMod5));
    if (status == ssMod0) return QStringLiteral("0");
    // Letters are offsets from 'A': ssModC, two past ssModA, gives "C". A status that is no mode
    // falls through to an empty string.
    if (status >= ssModA && status <= ssModD) return QString(QLatin1Char(char('A' + (status - ssModA))));
    return {};
}

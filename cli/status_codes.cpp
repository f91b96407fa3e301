/*
 * Gives each of the link's status enumerations its fixed lowercase name for JSON, and the mode
 * statuses the names the controller uses. The names sit in constexpr tables indexed by ordinal,
 * static_asserts check each table's length against its enumeration at compile time, and a lookup
 * outside a table answers "unknown".
 */
#include "status_codes.h"

#include <array>
#include <iterator>

namespace {
// Indexed by the enumerations' ordinals, which never change.
constexpr std::array kSendCodes{
    "unknown",          "pulse_in",         "pulse_out",           "all_in",           "all_out",
    "no_all_in",        "no_all_out",       "marks_not_erased",    "marks_erased",     "reed_switch_open",
    "reed_switch_closed", "passage_in",     "passage_out",         "stuck_on_sensors", "stuck_card_at_reader_in",
    "stuck_card_at_reader_out", "stuck_open_asked_in", "stuck_open_asked_out", "mode_4", "mode_3",
    "mode_2",           "mode_1",           "mode_5",              "mode_6",           "mode_7",
    "mode_8",           "mode_0",           "gates_closed",        "gates_open",       "gate_1_closed",
    "gate_1_open",      "gate_2_closed",    "gate_2_open",         "mode_a",           "mode_b",
    "mode_c",           "mode_d",
};
// A length that differs from kSendStatusCount stops the build, keeping each ordinal paired with
// its own name.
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
static_assert(kOpenCodes.size() == osProxodDirectOutNot + 1);

constexpr std::array kReaderCodes{"unknown", "reader_failed_in", "reader_failed_out"};
static_assert(kReaderCodes.size() == rsReaderErrorOut + 1);

constexpr std::array kReadDataCodes{"unknown", "in", "out", "damaged"};
static_assert(kReadDataCodes.size() == rdsRxDataError + 1);

template <class Table>
const char* Lookup(const Table& table, int ordinal) {
    // The sign is checked first so that the cast to size_t cannot turn a negative ordinal into a
    // huge index.
    return ordinal >= 0 && std::size_t(ordinal) < table.size() ? table[std::size_t(ordinal)] : "unknown";
}
} // namespace

const char* SendStatusCode(TSendStatus status) { return Lookup(kSendCodes, status); }
const char* OpenStatusCode(TOpenStatus status) { return Lookup(kOpenCodes, status); }
const char* ReaderStatusCode(TReaderStatus status) { return Lookup(kReaderCodes, status); }
const char* ReadDataStatusCode(TReadDataStatus status) { return Lookup(kReadDataCodes, status); }

// The mode members run 4, 3, 2, 1, then 5 to 8, then 0, and later A to D.
QString ModeName(TSendStatus status) {
    // Example: ssMod3, one past ssMod4, gives 4 - 1 = 3; ssMod8, three past ssMod5, gives 5 + 3 =
    // 8.
    if (status >= ssMod4 && status <= ssMod1) return QString::number(4 - (status - ssMod4));
    if (status >= ssMod5 && status <= ssMod8) return QString::number(5 + (status - ssMod5));
    if (status == ssMod0) return QStringLiteral("0");
    // ssModB is one past ssModA, so 'A' + 1 gives "B"; a status that is not a mode gets an empty
    // string.
    if (status >= ssModA && status <= ssModD) return QString(QLatin1Char(char('A' + (status - ssModA))));
    return {};
}

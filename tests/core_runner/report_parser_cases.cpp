// The controller's fixed reports from the table the Qt tests read, fed whole
// and one byte at a time, under both direction settings: the status is set
// by the last byte and not before, and the buffer is empty afterwards.
#include "core_cases.h"
#include "core_check.h"
#include "report_cases.h"
#include "report_parser.h"

#include <string>
#include <string_view>

namespace {

// Maps the case's event name to the status it checks: "ControlProxod" reads OpenStatus,
// "ControlReader" reads ReaderStatus, and any other name falls through to SendStatus.
int StatusOf(const ReportParser& p, std::string_view event) {
    if (event == "ControlProxod") return p.OpenStatus();
    if (event == "ControlReader") return p.ReaderStatus();
    return p.SendStatus();
}

const char* Name(TInversStatus invers) {
    return invers == isInvers ? "isInvers" : "isNotInvers";
}

} // namespace

void AddReportParserCases() {
    for (const test_cases::FixedCase& c : test_cases::kFixedCases) {
        // Each fixed case becomes four cases: two direction settings, each fed whole and byte by
        // byte.
        for (TInversStatus invers : {isNotInvers, isInvers}) {
            for (bool byteByByte : {false, true}) {
                const std::string name = std::string("report ") + c.report + " " + Name(invers) +
                                         (byteByByte ? " byte by byte" : " whole");
                core_check::AddCase(name, [c, invers, byteByByte] {
                    const std::string report = c.report;
                    // The table holds one expected status per direction setting, and the case's
                    // Invers picks the column.
                    const int expected = invers == isInvers ? c.invers : c.notInvers;
                    ReportParser p;
                    p.Invers = invers;
                    // The fresh parser's status is taken as the baseline, so the byte-by-byte
                    // check does not assume any particular initial value.
                    const int before = StatusOf(p, c.event);
                    for (std::size_t i = 0; i < report.size(); ++i) {
                        p.Step(report[i]);
                        // The check is skipped after the last byte, because that byte is the one
                        // that sets the status and empties the buffer. For a 5-byte report, the
                        // checks run after bytes 1 to 4.
                        if (byteByByte && i + 1 < report.size()) {
                            CORE_CHECK(StatusOf(p, c.event) == before,
                                       "status set after " + std::to_string(i + 1) + " bytes");
                            // Until the last byte, the buffer must hold exactly the prefix fed so
                            // far.
                            CORE_CHECK(p.RxBuffer() == report.substr(0, i + 1),
                                       "buffer " + core_check::Hex(p.RxBuffer()));
                        }
                    }
                    const int actual = StatusOf(p, c.event);
                    CORE_CHECK(actual == expected, std::string(c.event) + ": expected " +
                                                       std::to_string(expected) + ", got " +
                                                       std::to_string(actual));
                    // A complete report must leave nothing behind for the next one.
                    CORE_CHECK(p.RxBuffer().empty(), "buffer left " + core_check::Hex(p.RxBuffer()));
                });
            }
        }
    }
}

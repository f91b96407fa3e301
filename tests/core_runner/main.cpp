// The Qt-free runner: core_runner SOURCE_DIR. Runs the check codes, the
// cipher, the key file, the report parser, the image reader and the fuzz
// corpora's replay; prints every failed case and "N passed, M failed" last.
#include "core_check.h"
#include "core_cases.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: core_runner SOURCE_DIR\n");
        return 2;
    }
    core_check::SetSourceDir(argv[1]);
    AddCheckCodeCases();
    AddKeyCases();
    AddReportParserCases();
    AddImageCases();
    AddFuzzCorpusCases();
    AddNetCases();
    AddTelnetCases();
    return core_check::RunAll();
}

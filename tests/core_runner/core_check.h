// A small test runner for the Qt-free cores, for places where Qt's test
// library is not at hand (the Windows build under Wine). Each case is a
// named function; a failed check ends its case with the facts, and the run
// names every failed case and ends with "N passed, M failed" on a line of
// its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace core_check {

struct CheckFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

using CaseBody = std::function<void()>;

// Adds a case to the run. Names are shown as given.
void AddCase(std::string name, CaseBody body);

// Runs every case added so far, prints the failures and the count line;
// 0 when all passed.
int RunAll();

// The source tree the runner was started on (fixtures and fuzz corpora).
const std::filesystem::path& SourceDir();
void SetSourceDir(std::filesystem::path dir);

// Upper-case hex pairs separated by blanks, "(none)" for no bytes.
std::string Hex(std::string_view bytes);
std::string Hex32(std::uint32_t value);

[[noreturn]] void Fail(const char* file, int line, const char* condition, const std::string& facts);

} // namespace core_check

// `facts` is any expression giving a std::string; built only on failure.
#define CORE_CHECK(condition, facts)                                                               \
    do {                                                                                           \
        if (!(condition)) ::core_check::Fail(__FILE__, __LINE__, #condition, (facts));             \
    } while (0)

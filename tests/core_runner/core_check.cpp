/*
 * Holds registered cases in a function-local static list and runs them in registration order,
 * turning each thrown failure into a printed report. Fail builds the text a failed CORE_CHECK
 * throws. RunAll catches that, or any other exception, case by case, so a throwing case does not
 * stop the rest. The source directory is kept the same way and must be set before any case that
 * reads fixtures runs.
 */
#include "core_check.h"

#include <cstdio>
#include <exception>
#include <utility>
#include <vector>

namespace core_check {

namespace {

struct Case {
    std::string name;
    CaseBody body;
};

std::vector<Case>& Cases() {
    static std::vector<Case> cases;
    return cases;
}

std::filesystem::path& SourceDirStore() {
    static std::filesystem::path dir;
    return dir;
}

} // namespace

void AddCase(std::string name, CaseBody body) {
    Cases().push_back({std::move(name), std::move(body)});
}

int RunAll() {
    int passed = 0;
    int failed = 0;
    for (const Case& c : Cases()) {
        std::string failure;
        try {
            c.body();
        } catch (const CheckFailed& e) {
            failure = e.what();
        } catch (const std::exception& e) {
            failure = std::string("exception: ") + e.what();
        } catch (...) {
            failure = "unknown exception";
        }
        if (failure.empty()) {
            ++passed;
        } else {
            ++failed;
            std::printf("FAIL: %s\n%s\n", c.name.c_str(), failure.c_str());
        }
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    std::fflush(stdout);
    // Exit status is 1 if any case failed and 0 otherwise, including when no case was added.
    return failed == 0 ? 0 : 1;
}

const std::filesystem::path& SourceDir() {
    return SourceDirStore();
}

void SetSourceDir(std::filesystem::path dir) {
    SourceDirStore() = std::move(dir);
}

std::string Hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        if (!out.empty()) out += ' ';
        out += kDigits[b >> 4];
        out += kDigits[b & 0xF];
    }
    // For "AB" this gives "41 42"; no bytes give "(none)" rather than an empty string.
    return out.empty() ? "(none)" : out;
}

std::string Hex32(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", unsigned(value));
    return text;
}

void Fail(const char* file, int line, const char* condition, const std::string& facts) {
    throw CheckFailed(std::string("  ") + file + ":" + std::to_string(line) + ": " + condition +
                      "\n  " + facts);
}

} // namespace core_check

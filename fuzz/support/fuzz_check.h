// What every fuzz target shares: a check that stops the run with the facts of
// the failure, hex dumps for those facts, and a small deterministic generator
// for choices that must not take bytes away from the input.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

namespace fuzz {

inline std::string Hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        if (!out.empty()) out += ' ';
        out += kDigits[b >> 4];
        out += kDigits[b & 0xF];
    }
    return out.empty() ? "(none)" : out;
}

inline std::string Hex(const std::uint8_t* data, std::size_t size) {
    return Hex(std::string_view(reinterpret_cast<const char*>(data), size));
}

[[noreturn]] inline void Fail(const char* file, int line, const char* condition,
                              const std::string& facts) {
#ifdef FUZZ_REPLAY_THROWS
    // Replaying saved inputs in a test runner: the failure ends this input
    // only, and the runner names it.
    throw std::runtime_error(std::string(file) + ":" + std::to_string(line) +
                             ": check failed: " + condition + "\n" + facts);
#else
    std::fprintf(stderr, "\n%s:%d: check failed: %s\n%s\n", file, line, condition, facts.c_str());
    std::abort(); // libFuzzer saves the input as a crash
#endif
}

// xorshift64*: reproducible from its seed.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed | 1) {}
    std::uint64_t Next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545F4914F6CDD1DULL;
    }
    std::size_t Below(std::size_t n) { return n == 0 ? 0 : std::size_t(Next() % n); }

private:
    std::uint64_t state_;
};

// FNV-1a, to seed choices from the whole input without consuming any of it.
inline std::uint64_t HashBytes(const std::uint8_t* data, std::size_t size) {
    std::uint64_t h = 0xCBF29CE484222325ULL;
    for (std::size_t i = 0; i < size; ++i) {
        h ^= data[i];
        h *= 0x100000001B3ULL;
    }
    return h;
}

inline bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

inline int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

} // namespace fuzz

// `facts` is any expression giving a std::string; it is built only on failure.
#define FUZZ_CHECK(condition, facts)                                                               \
    do {                                                                                           \
        if (!(condition)) ::fuzz::Fail(__FILE__, __LINE__, #condition, (facts));                   \
    } while (0)

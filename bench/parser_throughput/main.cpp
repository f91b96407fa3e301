// Report parsing throughput in process: a mixed stream of fixed reports,
// version reports and card dialogues through the parser and card dialogue,
// with handlers assigned (a card is "answered" by emptying the buffer, as a
// grant does). Prints MB/s and heap allocations per report.
#include "crc8.h"
#include "report_parser.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

namespace {
// Counts each call to the replaced global operator new; main takes the difference across the timed
// loop to get allocations made while parsing.
std::atomic<long long> allocations{0};
}

void* operator new(std::size_t size) {
    ++allocations;
    // A zero-size request is rounded up to 1 byte so malloc still returns a distinct pointer, and
    // a failure throws bad_alloc as the standard operator does.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Both the plain and the sized delete free, because memory from the malloc above may come back
// through either form.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {
// Appends the Crc8 of the payload as one trailing byte, e.g. a 7-byte block comes back as 8 bytes.
std::string withCrc(std::string payload) {
    payload.push_back(char(Crc8(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size())));
    return payload;
}

// Builds "D1" then either "O1" (marks 0) or D2, D3 and D4 blocks of random bytes, each with its
// CRC, followed by "O4"; marks goes into the first D2 byte. Every card ends with "POS", a reader
// digit and 20 random bytes.
std::string card(std::mt19937& rng, int marks) {
    std::uniform_int_distribution<int> byte(0, 255);
    std::string s = "D1";
    if (marks == 0) {
        s += "O1";
    } else {
        std::string d2(7, '\0');
        for (auto& c : d2) c = char(byte(rng));
        d2[0] = char(marks);
        s += "D2" + withCrc(d2);
        std::string d3(15, '\0');
        for (auto& c : d3) c = char(byte(rng));
        s += "D3" + withCrc(d3);
        std::string d4 = "D4";
        for (int b = 0; b < 3; ++b) {
            std::string block(15, '\0');
            for (auto& c : block) c = char(byte(rng));
            d4 += withCrc(block);
        }
        s += d4 + "O4";
    }
    std::string pos = "POS";
    pos.push_back(byte(rng) & 1 ? '1' : '2');
    for (int i = 0; i < 20; ++i) pos.push_back(char(byte(rng)));
    return s + pos;
}
} // namespace

int main(int argc, char** argv) {
    const double megabytes = argc > 1 ? std::atof(argv[1]) : 64.0;
    const char* fixed[] = {"OPE1", "OPE2", "NOT1", "PXD2", "PXD1", "ERS1", "AKO1", "MOD4",
                           "MODC", "OKSV", "CLOG", "DTER", "V1.2", "NIKET", "OKOK1OKOK2"};
    // A fixed seed gives the same stream every run, so figures from different runs compare.
    std::mt19937 rng(42);
    std::string stream;
    long long reports = 0;
    // Appends whole reports until the stream reaches 1 MiB; about one in eight is a card with
    // marks 0 to 13.
    while (stream.size() < 1 << 20) {
        if (rng() % 8 == 0) {
            stream += card(rng, int(rng() % 14));
        } else {
            stream += fixed[rng() % std::size(fixed)];
        }
        ++reports;
    }

    ReportParser parser;
    parser.Invers = isInvers;
    long long events = 0;
    parser.OnEvent = [&](const LinkEvent& event) {
        ++events;
        // The grant empties the buffer.
        if (std::holds_alternative<CardData>(event)) parser.ClearRxBuffer();
    };
    parser.OnPollAnswered = [] {};

    // For example, the default 64 MB over a 1,050,000-byte stream is 67108864 / 1050000 = 63.9,
    // truncated to 63 passes; at least one pass always runs.
    const long long passes = std::max(1LL, (long long)(megabytes * 1048576.0 / double(stream.size())));
    const long long allocBefore = allocations.load();
    const auto t0 = std::chrono::steady_clock::now();
    for (long long p = 0; p < passes; ++p)
        for (char c : stream) parser.Step(c);
    const auto t1 = std::chrono::steady_clock::now();
    const long long allocs = allocations.load() - allocBefore;

    const double seconds = std::chrono::duration<double>(t1 - t0).count();
    const double bytes = double(stream.size()) * double(passes);
    std::printf("parser throughput: %.1f MB through in %.3f s = %.1f MB/s\n", bytes / 1048576.0,
                seconds, bytes / 1048576.0 / seconds);
    std::printf("reports: %lld, events: %lld, heap allocations: %lld (%.4f per report)\n",
                reports * passes, events, allocs, double(allocs) / double(reports * passes));
    // Exits 0 only when the events raised reach the number of reports fed in.
    return events >= reports * passes ? 0 : 1;
}

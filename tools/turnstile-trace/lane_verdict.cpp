/*
 * Reduces a port's figures from a run to the typed findings its lane opens with: the last
 * loading's end, the version answered against the expected one, line faults and unanswered
 * questions. LaneVerdict adds findings in that order through one helper, then moves the failures
 * to the front while keeping their relative order. LaneFailed asks whether any finding is a
 * failure.
 */
#include "lane_verdict.h"

#include <algorithm>
#include <string_view>

namespace {
// turnstile-cli's flash writes this record when --expect-version is given.
constexpr std::string_view kExpectedVersion = "expected version ";
} // namespace

// The size check must be strictly greater, so the bare prefix gives nothing; "expected version
// 2.1" gives "2.1", and "expected version: not asked" fails the prefix match at the colon.
std::optional<std::string> ExpectedVersionOf(const std::string& programWords) {
    if (programWords.size() <= kExpectedVersion.size() ||
        std::string_view(programWords).substr(0, kExpectedVersion.size()) != kExpectedVersion)
        return std::nullopt;
    return programWords.substr(kExpectedVersion.size());
}

std::vector<LaneFinding> LaneVerdict(const PortFigures& f, const std::optional<std::string>& expectedVersion) {
    std::vector<LaneFinding> out;
    const auto add = [&](LaneFinding::Kind kind, bool failure) -> LaneFinding& {
        LaneFinding& finding = out.emplace_back();
        finding.kind = kind;
        finding.failure = failure;
        return finding;
    };
    // Set when the loading's end already reports a lost or stalled line, so the fault checks below
    // do not report the same line fault a second time.
    bool lineFaultTold = false;
    // The last loading is what the unit holds now.
    if (!f.loadings.empty()) {
        const LoadingFigures& l = f.loadings.back();
        using End = LoadingFigures::End;
        using K = LaneFinding::Kind;
        LaneFinding& finding = [&]() -> LaneFinding& {
            switch (l.end) {
            case End::Finished: return add(K::Loaded, false);
            case End::Refused: return add(K::BlockRefused, true);
            case End::BootLoaderSilent: return add(K::BootLoaderNever, true);
            case End::Stopped: return add(K::BootLoaderSilent, true);
            case End::LineLost: lineFaultTold = true; return add(K::LineLostLoading, true);
            case End::LineStalled: lineFaultTold = true; return add(K::LineStalled, true);
            case End::Running: break;
            }
            // Running, and any end the switch does not name, means the records stop inside the
            // loading.
            return add(K::LoadingCut, true);
        }();
        finding.blocks = l.blocksConfirmed;
        finding.refusal = l.refusal;
    }
    if (f.lastVersion) {
        const bool wrong = expectedVersion && *expectedVersion != *f.lastVersion;
        LaneFinding& v = add(wrong ? LaneFinding::Kind::VersionWrong : LaneFinding::Kind::Version, wrong);
        v.version = *f.lastVersion;
        if (expectedVersion) v.expected = *expectedVersion;
    }
    if (!lineFaultTold) {
        const auto has = [&](LineEventKind kind) {
            return std::any_of(f.faults.begin(), f.faults.end(),
                               [kind](const TimelineItem& i) { return i.lineEvent == kind; });
        };
        if (has(LineEventKind::Lost)) add(LaneFinding::Kind::LineLost, true);
        if (has(LineEventKind::OpenFailed)) add(LaneFinding::Kind::OpenFailed, true);
        if (has(LineEventKind::WriteFailed) || has(LineEventKind::WriteTimeout))
            add(LaneFinding::Kind::WriteFault, true);
    }
    int unanswered = 0;
    for (const auto& [kind, count] : f.unanswered) unanswered += count;
    if (unanswered > 0) add(LaneFinding::Kind::Unanswered, true).count = unanswered;
    // A Version finding also counts, so a lane with a version and no fault gets no NoFault.
    if (out.empty()) add(LaneFinding::Kind::NoFault, false);
    // Failures go first, e.g. Version, Unanswered becomes Unanswered, Version.
    std::stable_partition(out.begin(), out.end(), [](const LaneFinding& x) { return x.failure; });
    return out;
}

bool LaneFailed(const std::vector<LaneFinding>& findings) {
    return std::any_of(findings.begin(), findings.end(), [](const LaneFinding& f) { return f.failure; });
}

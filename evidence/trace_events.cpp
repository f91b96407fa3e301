/*
 * Maps each trace event kind to the fixed words that begin its record and to the separator that
 * comes before a detail. Both directions search one table linearly: kind to text for writers, and
 * leading words to kind for readers.
 */
#include "trace_events.h"

namespace {
struct KindWords {
    TraceEventKind kind;
    std::string_view words;
    std::string_view separator; // between the words and a detail
};

// A kind absent from this table, such as Other, gets empty words from TraceEventWords.
// TraceEventText then returns the detail unchanged.
constexpr KindWords kWords[] = {
    {TraceEventKind::TraceStarted, "trace started", " "},
    {TraceEventKind::Opened, "opened", " "},
    {TraceEventKind::OpenFailed, "open failed", ", "},
    {TraceEventKind::Closed, "closed", " "},
    {TraceEventKind::Lost, "line lost", " "},
    {TraceEventKind::WriteTimeout, "write time-out", ", "},
    {TraceEventKind::WriteFailed, "write failed", ", "},
    {TraceEventKind::HandedToLoader, "line handed to the loader", " "},
    {TraceEventKind::HandedToLink, "line handed back to the link", " "},
    // Written as a note before it had a kind; the same words read as this kind.
    {TraceEventKind::KeyWriteRefused, "key write refused", ": "},
};

const KindWords* find(TraceEventKind kind) {
    for (const KindWords& k : kWords)
        if (k.kind == kind) return &k;
    return nullptr;
}
} // namespace

std::string_view TraceEventWords(TraceEventKind kind) {
    const KindWords* k = find(kind);
    return k ? k->words : std::string_view();
}

std::string TraceEventText(TraceEventKind kind, std::string_view detail) {
    const KindWords* k = find(kind);
    if (!k) return std::string(detail);
    std::string text(k->words);
    if (!detail.empty()) {
        text += k->separator;
        text += detail;
    }
    return text;
}

// An entry matches only when its words are followed by nothing or by that entry's own separator.
// So "closed" and "closed x" read as Closed, but "closedown" does not. The first matching entry in
// table order wins.
TraceEventKind TraceEventKindOf(std::string_view words) {
    for (const KindWords& k : kWords) {
        if (words.substr(0, k.words.size()) != k.words) continue;
        const std::string_view rest = words.substr(k.words.size());
        if (rest.empty() || rest.substr(0, k.separator.size()) == k.separator) return k.kind;
    }
    return TraceEventKind::Other;
}

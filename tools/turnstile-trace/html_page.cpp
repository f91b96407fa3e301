#include "html_page.h"

#include "trace_texts.h"

#include <algorithm>
#include <cstdio>

namespace {

// Length of the UTF-8 sequence at text[i], 0 when it is not one.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > text.size()) return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
    if (n == 2 && b < 0xC2) return 0; // overlong
    return n;
}

const char* StyleClass(PageMark::Style style) {
    switch (style) {
    case PageMark::Style::Sent: return "sent";
    case PageMark::Style::Received: return "received";
    case PageMark::Style::Refused: return "refused";
    case PageMark::Style::Unrecognised: return "unrecognised";
    case PageMark::Style::LineEvent: return "event";
    case PageMark::Style::Fault: return "fault";
    case PageMark::Style::Silence: return "silence";
    }
    return "event";
}

std::string Percent(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f%%", std::clamp(value, 0.0, 100.0));
    return text;
}

// The track's axis: busy time to scale, each silence a narrow band of its
// own, so that a loading of 50 ms before the watchdog's two quiet seconds is
// not a sliver at the edge.
class TrackAxis {
public:
    static constexpr double kSilenceShare = 0.04; // of the width, each
    static constexpr double kAllSilences = 0.5;   // of the width, at most

    explicit TrackAxis(const PageTrack& t) : first_(t.firstMs) {
        double quiet = 0;
        for (const PageMark& m : t.marks)
            if (m.style == PageMark::Style::Silence && m.ms > m.firstMs &&
                (silences_.empty() || m.firstMs >= silences_.back().to)) {
                silences_.push_back({m.firstMs, m.ms, quiet});
                quiet += m.ms - m.firstMs;
            }
        const double span = std::max(t.lastMs - t.firstMs, 1e-3);
        busy_ = span - quiet;
        if (silences_.empty() || busy_ <= 1e-3) {
            silences_.clear(); // one scale for all
            busy_ = span;
            each_ = 0;
        } else {
            each_ = std::min(kSilenceShare, kAllSilences / double(silences_.size()));
        }
        busyShare_ = 1.0 - each_ * double(silences_.size());
    }

    // Where t falls, 0..100.
    double Percent(double t) const {
        // The silences that begin at or before t.
        const auto after = std::upper_bound(silences_.begin(), silences_.end(), t,
                                            [](double v, const Silence& s) { return v < s.from; });
        const std::size_t before = std::size_t(after - silences_.begin());
        double quietBefore = 0;
        double inside = 0;
        if (before > 0) {
            const Silence& s = silences_[before - 1];
            if (t < s.to) {
                quietBefore = s.quietBefore + (t - s.from);
                inside = (t - s.from) / (s.to - s.from) * each_;
                return 100.0 * (Busy(t - first_ - quietBefore) + each_ * double(before - 1) + inside);
            }
            quietBefore = s.quietBefore + (s.to - s.from);
        }
        return 100.0 * (Busy(t - first_ - quietBefore) + each_ * double(before));
    }

private:
    struct Silence {
        double from;
        double to;
        double quietBefore; // silent time before this one
    };
    double Busy(double busyMs) const { return std::clamp(busyMs / busy_, 0.0, 1.0) * busyShare_; }

    double first_;
    std::vector<Silence> silences_;
    double busy_ = 1;
    double each_ = 0;
    double busyShare_ = 1;
};

// Bytes shown on hover: the first ones, the rest counted.
constexpr std::size_t kTitleBytes = 48;

constexpr std::string_view kStyle = R"(
body { font: 14px sans-serif; margin: 16px; color: #222; }
h1 { font-size: 18px; margin: 0 0 8px; }
h2 { font-size: 15px; margin: 18px 0 4px; }
.legend span { display: inline-block; margin-right: 14px; }
.legend i { display: inline-block; width: 12px; height: 12px; margin-right: 4px; vertical-align: middle; }
.track { position: relative; height: 44px; background: #f4f4f4; border: 1px solid #ccc; }
.track b { position: absolute; min-width: 3px; }
.axis { display: flex; justify-content: space-between; font-size: 12px; color: #555; }
.sent { top: 4px; height: 16px; background: #1f77b4; }
.received { top: 24px; height: 16px; background: #2ca02c; }
.refused { top: 24px; height: 16px; background: #9467bd; }
.unrecognised { top: 24px; height: 16px; background: #ff7f0e; }
.event { top: 0; height: 44px; background: rgba(214, 39, 40, 0.35); }
.fault { top: 0; height: 44px; background: rgba(214, 39, 40, 0.8); }
.silence { top: 0; height: 44px; background: rgba(120, 120, 120, 0.25); }
#detail { white-space: pre-wrap; background: #fffbe6; border: 1px solid #e0d8a8; padding: 6px; min-height: 1em; }
.note { color: #a00; }
)";

// A mark clicked shows its title below the timelines, as text.
constexpr std::string_view kScript = R"(
document.addEventListener('click', function (e) {
  var t = e.target;
  if (t && t.tagName === 'B' && t.title) document.getElementById('detail').textContent = t.title;
});
)";

} // namespace

std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        const std::size_t n = Utf8Length(text, i);
        if (n == 0 || (n == 1 && ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F))) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        if (n > 1) {
            out.append(text.substr(i, n));
            i += n;
            continue;
        }
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c; break;
        }
        ++i;
    }
    return out;
}

PageMark MarkOf(const TimelineItem& item, const TraceClock& clock) {
    PageMark mark;
    mark.firstMs = item.firstMs;
    mark.ms = item.ms;
    switch (item.kind) {
    case ItemKind::Sent: mark.style = PageMark::Style::Sent; break;
    case ItemKind::Received: {
        const bool refused = item.loader && (*item.loader == LoaderAnswer::HeadRefused ||
                                             *item.loader == LoaderAnswer::DataRefused ||
                                             *item.loader == LoaderAnswer::WriteRefused);
        mark.style = refused ? PageMark::Style::Refused : PageMark::Style::Received;
        break;
    }
    case ItemKind::Unrecognised: mark.style = PageMark::Style::Unrecognised; break;
    case ItemKind::LineEvent:
        mark.style = trace_texts::IsFault(item.lineEvent) ? PageMark::Style::Fault : PageMark::Style::LineEvent;
        break;
    case ItemKind::Silence:
    case ItemKind::NoAnswer: mark.style = PageMark::Style::Silence; break;
    }
    mark.title = clock.TimeOfDay(item.ms) + "  " + trace_texts::ItemLine(item);
    if (!item.bytes.empty()) {
        const std::size_t shown = std::min(item.bytes.size(), kTitleBytes);
        const std::string head = item.bytes.substr(0, shown);
        const std::vector<bool> flags =
            item.masked.empty() ? std::vector<bool>{}
                                : std::vector<bool>(item.masked.begin(), item.masked.begin() + std::ptrdiff_t(shown));
        mark.title += "\n" + trace_texts::Hex(head, flags) + "\n" + trace_texts::Ascii(head, flags);
        if (shown < item.bytes.size())
            mark.title += "\n(" + std::to_string(item.bytes.size()) + std::string(trace_texts::kPageBytesInAll) + ")";
    }
    return mark;
}

std::string RenderPage(const std::string& traceName, const std::vector<PageTrack>& tracks,
                       const PageLeftOut& leftOut, const std::vector<std::string>& otherLines) {
    std::string page;
    page += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n";
    // Nothing outside the page is fetched, whatever a trace holds.
    page += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
            "style-src 'unsafe-inline'; script-src 'unsafe-inline'\">\n";
    page += "<title>turnstile-trace: " + HtmlEscape(traceName) + "</title>\n<style>";
    page += kStyle;
    page += "</style></head><body>\n<h1>" + HtmlEscape(traceName) + "</h1>\n";
    page += "<div class=\"legend\">";
    const auto legend = [&](std::string_view colour, std::string_view words) {
        page += "<span><i style=\"background:";
        page += colour;
        page += "\"></i>" + HtmlEscape(words) + "</span>";
    };
    legend("#1f77b4", trace_texts::kPageSent);
    legend("#2ca02c", trace_texts::kPageReceived);
    legend("#9467bd", trace_texts::kPageRefused);
    legend("#ff7f0e", trace_texts::kPageUnrecognised);
    legend("rgba(214,39,40,0.35)", trace_texts::kPageLineEvent);
    legend("rgba(214,39,40,0.8)", trace_texts::kPageFault);
    legend("rgba(120,120,120,0.25)", trace_texts::kPageSilence);
    page += "</div>\n<p>" + HtmlEscape(trace_texts::kPageHint) + "</p>\n<pre id=\"detail\"></pre>\n";
    int shownRun = 0;
    for (const PageTrack& t : tracks) {
        if (t.run != shownRun) {
            page += "<h2>" + HtmlEscape(t.runHeading) + "</h2>\n";
            shownRun = t.run;
        }
        page += "<h3>" + HtmlEscape(trace_texts::kPagePort) + HtmlEscape(t.port) + "</h3>\n<div class=\"track\">";
        const TrackAxis axis(t);
        for (const PageMark& m : t.marks) {
            const double left = axis.Percent(m.firstMs);
            const double width = axis.Percent(m.ms) - left;
            page += "<b class=\"";
            page += StyleClass(m.style);
            page += "\" style=\"left:" + Percent(left) + ";width:" + Percent(width) + "\" title=\"" +
                    HtmlEscape(m.title) + "\"></b>";
        }
        page += "</div>\n<div class=\"axis\"><span>" + HtmlEscape(t.clock.TimeOfDay(t.firstMs)) + "</span><span>" +
                HtmlEscape(trace_texts::Duration(t.lastMs - t.firstMs)) + "</span><span>" +
                HtmlEscape(t.clock.TimeOfDay(t.lastMs)) + "</span></div>\n";
        if (t.marksLeftOut > 0)
            page += "<p class=\"note\">" + std::to_string(t.marksLeftOut) + HtmlEscape(trace_texts::kPageLeftOut) + "</p>\n";
    }
    if (leftOut.tracks > 0)
        page += "<p class=\"note\">" + HtmlEscape(trace_texts::TracksLeftOut(leftOut.tracks, leftOut.marks)) + "</p>\n";
    if (tracks.empty() && leftOut.tracks == 0)
        page += "<p class=\"note\">" + HtmlEscape(trace_texts::kPageNoPort) + "</p>\n";
    for (const std::string& line : otherLines) page += "<p class=\"note\">" + HtmlEscape(line) + "</p>\n";
    page += "<script>";
    page += kScript;
    page += "</script>\n</body></html>\n";
    return page;
}

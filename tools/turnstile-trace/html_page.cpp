/*
 * Builds a self-contained HTML page from tracks of timeline marks. Each run becomes a section
 * whose lanes (one per port) share one RunAxis, which draws busy time to scale and folds long
 * quiet stretches into narrow hatched bands. Every mark is a positioned b element with id mN,
 * paired with a table row rN that holds its time, port and words. Program lines become rows pN
 * with no mark, and all rows are merged by their order. Text goes through HtmlEscape, or through
 * HtmlText where Russian words are tagged. The embedded style and script depend on StyleClass
 * names and on these ids and data attributes.
 */
#include "html_page.h"

#include "trace_texts.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

// Length of the UTF-8 sequence at text[i], 0 when it is not one.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
    // The lead byte sets the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3 and 11110xxx is
    // 4. A stray continuation byte or any other lead gives 0.
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    // A sequence cut short by the end of the text counts as invalid, so a truncated last character
    // is replaced, not copied.
    if (n == 0 || i + n > text.size()) return 0;
    // Every following byte must have the form 10xxxxxx.
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
    if (n == 2 && b < 0xC2) return 0; // overlong
    return n;
}

// U+0400..U+04FF: two bytes, D0..D3.
bool IsCyrillic(std::string_view text, std::size_t i, std::size_t n) {
    const auto b = static_cast<unsigned char>(text[i]);
    return n == 2 && b >= 0xD0 && b <= 0xD3;
}

// In HtmlText, ASCII letters and digits end a Cyrillic stretch, while blanks and punctuation do
// not.
bool IsAsciiWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// These names are the CSS classes in kStyle, the row data-kind values and the kind filter's option
// values; all three must agree. The return after the switch covers a value outside the enum.
const char* StyleClass(PageMark::Style style) {
    switch (style) {
    case PageMark::Style::Sent: return "sent";
    case PageMark::Style::Received: return "received";
    case PageMark::Style::Refused: return "refused";
    case PageMark::Style::Unrecognised: return "unrecognised";
    case PageMark::Style::LineEvent: return "event";
    case PageMark::Style::Fault: return "fault";
    case PageMark::Style::Silence: return "silence";
    case PageMark::Style::NoAnswer: return "noanswer";
    case PageMark::Style::WrongVersion: return "wrong";
    }
    return "event";
}

// Four decimals, clamped to 0..100. For example, 12.345678 becomes "12.3457%", and a negative
// width becomes "0.0000%".
std::string Percent(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f%%", std::clamp(value, 0.0, 100.0));
    return text;
}

// The failures' colour, which a test finds in a screenshot.
constexpr std::string_view kFailColour = "#d0021b";

// A run's axis, shared by its lanes: busy time to scale, and each stretch
// over a second in which no port of the run has a record a narrow band of
// its own, the same band in every lane, so that a loading of 50 ms before
// the watchdog's two quiet seconds is not a sliver at the edge.
class RunAxis {
public:
    // A gap between busy intervals longer than this becomes a fold.
    static constexpr double kFoldMs = TraceTimeline::kSilenceMs;
    // Each fold takes 4% of the width, but all folds together never take more than half. With 20
    // folds, each gets 0.5/20 = 2.5%.
    static constexpr double kSilenceShare = 0.04; // of the width, each
    static constexpr double kAllSilences = 0.5;   // of the width, at most

    // Needs a non-empty range, since it reads begin first. It collects the run's busy intervals:
    // each track's first and last time as points, and each mark as its span. A NoAnswer wait adds
    // only its two ends, so a long wait can itself fold. Silence marks add nothing.
    RunAxis(const PageTrack* begin, const PageTrack* end) {
        first_ = begin->firstMs;
        double last = begin->lastMs;
        std::vector<std::pair<double, double>> busy;
        for (const PageTrack* t = begin; t != end; ++t) {
            first_ = std::min(first_, t->firstMs);
            last = std::max(last, t->lastMs);
            busy.emplace_back(t->firstMs, t->firstMs);
            busy.emplace_back(t->lastMs, t->lastMs);
            for (const PageMark& m : t->marks) {
                if (m.style == PageMark::Style::Silence) continue;
                if (m.style == PageMark::Style::NoAnswer) { // a wait: only its ends were records
                    busy.emplace_back(m.firstMs, m.firstMs);
                    busy.emplace_back(m.ms, m.ms);
                    continue;
                }
                busy.emplace_back(m.firstMs, std::max(m.firstMs, m.ms));
            }
        }
        // Sorted by start, one sweep that carries reach (the end of busy time so far) finds every
        // gap.
        std::sort(busy.begin(), busy.end());
        double quiet = 0;
        double reach = busy.front().second;
        for (const auto& [from, to] : busy) {
            // A fold runs from reach to the next start and records the quiet time folded before
            // it. Folds come out in rising order, which the binary search in Percent relies on.
            if (from - reach > kFoldMs) {
                folds_.push_back({reach, from, quiet});
                quiet += from - reach;
            }
            reach = std::max(reach, to);
        }
        // The span is floored at 1e-3 so a run of a single instant does not divide by zero.
        const double span = std::max(last - first_, 1e-3);
        busy_ = span - quiet;
        // With no folds, or folds that leave no busy time, the whole run is one linear scale.
        if (folds_.empty() || busy_ <= 1e-3) {
            folds_.clear(); // one scale for all
            busy_ = span;
            each_ = 0;
        } else {
            each_ = std::min(kSilenceShare, kAllSilences / double(folds_.size()));
        }
        // busyShare_ is the width left for busy time. For example, 3 folds at 4% leave 0.88.
        busyShare_ = 1.0 - each_ * double(folds_.size());
        last_ = last;
    }

    // Where t falls, 0..100.
    double Percent(double t) const {
        // Finds the folds that start at or before t. For example, take a run from 0 to 10000 with
        // one fold from 1000 to 9000: quiet is 8000, busy_ is 2000, each_ is 0.04 and busyShare_
        // is 0.96. Then t=500 gives 24%, t=5000 gives 48+2=50%, and t=9500 gives 72+4=76%.
        const auto after = std::upper_bound(folds_.begin(), folds_.end(), t,
                                            [](double v, const Fold& s) { return v < s.from; });
        const std::size_t before = std::size_t(after - folds_.begin());
        double quietBefore = 0;
        if (before > 0) {
            const Fold& s = folds_[before - 1];
            // Inside a fold, the position is the busy time up to the fold's start, plus the shares
            // of earlier folds, plus the fraction of this fold's share that t has passed.
            if (t < s.to) {
                quietBefore = s.quietBefore + (t - s.from);
                const double inside = (t - s.from) / (s.to - s.from) * each_;
                return 100.0 * (Busy(t - first_ - quietBefore) + each_ * double(before - 1) + inside);
            }
            // Past the fold, all of its quiet time is taken off t.
            quietBefore = s.quietBefore + (s.to - s.from);
        }
        return 100.0 * (Busy(t - first_ - quietBefore) + each_ * double(before));
    }

    // The time at p percent of the axis.
    double TimeAt(double p) const {
        // Percent rises with time, so bisecting first..last finds the inverse. Sixty halvings are
        // more than double precision can tell apart. The inner tick labels use this.
        double lo = first_, hi = last_;
        for (int i = 0; i < 60; ++i) {
            const double mid = (lo + hi) / 2;
            (Percent(mid) < p ? lo : hi) = mid;
        }
        return (lo + hi) / 2;
    }

    // from is where busy time stopped, to is where it resumed, and quietBefore sums the earlier
    // folds' lengths.
    struct Fold {
        double from;
        double to;
        double quietBefore; // folded time before this one
    };
    const std::vector<Fold>& Folds() const { return folds_; }
    double First() const { return first_; }
    double Last() const { return last_; }

private:
    // Busy time as a share of busy_, scaled to busyShare_. It is clamped so times outside the run
    // stay on the axis.
    double Busy(double busyMs) const { return std::clamp(busyMs / busy_, 0.0, 1.0) * busyShare_; }

    double first_ = 0;
    double last_ = 0;
    std::vector<Fold> folds_;
    double busy_ = 1;
    double each_ = 0;
    double busyShare_ = 1;
};

// Bytes shown on hover: the first ones, the rest counted.
constexpr std::size_t kTitleBytes = 48;

// Mark left and width values are percentages of .canvas. The script zooms by widening and shifting
// the canvas, so marks need no redraw: a zoom to 25..75 makes the canvas 200% wide with left at
// -50%. The failure background here repeats kFailColour.
constexpr std::string_view kStyle = R"(
body { font: 14px sans-serif; margin: 16px; color: #222; }
h1 { font-size: 18px; margin: 0 0 8px; }
h2 { font-size: 15px; margin: 18px 0 4px; }
h3 { font-size: 13px; margin: 0; font-weight: normal; overflow-wrap: anywhere; }
.legend span { display: inline-block; margin-right: 14px; }
.legend i { display: inline-block; width: 12px; height: 12px; margin-right: 4px; vertical-align: middle; }
.lane, .axisrow { display: flex; align-items: stretch; margin: 3px 0; }
.label { flex: 0 0 300px; box-sizing: border-box; padding: 2px 8px; border-left: 6px solid #bbb; background: #fafafa; }
.lane.ok .label { border-left-color: #1a7f37; }
.lane.fail .label { border-left-color: #d0021b; background: #fff0f0; }
.verdict { margin: 2px 0 0; font-weight: bold; }
.lane.fail .verdict { color: #a0001a; }
.lane.ok .verdict { color: #14532d; }
.axisrow .label { border-left-color: transparent; background: none; font-size: 12px; color: #555; }
.track, .axis { position: relative; flex: 1 1 auto; overflow: hidden; }
.track { height: 44px; background: #f4f4f4; border: 1px solid #ccc; cursor: crosshair; }
.axis { height: 18px; font-size: 11px; color: #555; }
.inner { position: absolute; top: 0; bottom: 0; left: 2px; right: 6px; }
.canvas { position: absolute; top: 0; bottom: 0; left: 0; width: 100%; }
.track b { position: absolute; min-width: 3px; }
.track b:focus { outline: 2px dashed #000; z-index: 2; }
.track b.sel { outline: 3px solid #000; z-index: 3; }
.tick { position: absolute; top: 2px; transform: translateX(-50%); white-space: nowrap; }
.tick.first { transform: none; }
.tick.last { transform: translateX(-100%); }
.fold { position: absolute; top: 0; bottom: 0; background: repeating-linear-gradient(45deg, #ddd 0 3px, #f4f4f4 3px 6px); }
.sent { top: 4px; height: 16px; background: #1f77b4; }
.received { top: 24px; height: 16px; background: #2ca02c; }
.unrecognised { top: 24px; height: 16px; background: #ff7f0e; }
.event { top: 0; height: 44px; background: rgba(90, 100, 160, 0.45); }
.silence { top: 0; height: 44px; background: rgba(120, 120, 120, 0.25); }
.refused, .fault, .noanswer, .wrong { top: 0; height: 44px; min-width: 5px !important; background: #d0021b; z-index: 1; }
.noanswer { top: 8px; height: 28px; }
.zoom { margin: 4px 0; }
#detail { white-space: pre-wrap; background: #fffbe6; border: 1px solid #e0d8a8; padding: 6px; min-height: 1em; }
.note { color: #a00; }
.filters label { margin-right: 14px; }
table { border-collapse: collapse; margin-top: 6px; font: 13px monospace; }
td, th { padding: 1px 8px; text-align: left; vertical-align: top; }
tbody tr { cursor: pointer; }
tbody tr:nth-child(even) { background: #f7f7f7; }
tbody tr.fail td:last-child { color: #a0001a; font-weight: bold; }
tbody tr.sel { background: #ffe58f; }
tbody tr:focus { outline: 2px dashed #000; }
)";

// The page's behaviour: selection shared by marks and rows, the table's
// filters and search, zoom per run, keys, and the same set through the
// address's fragment (#port=P&kind=K&q=TEXT&zoom=RUN:FROM-TO&select=mN) so a
// link opens the page as it was seen.
constexpr std::string_view kScript = R"(
(function () {
  'use strict';
  var rows = Array.prototype.slice.call(document.querySelectorAll('#rows tbody tr'));
  // Mark mN is drawn for row rN; a program record's row (pN) has no mark.
  function markOfRow(r) { return r.id.charAt(0) === 'r' ? document.getElementById('m' + r.id.slice(1)) : null; }
  function rowOfMark(b) { return document.getElementById('r' + b.id.slice(1)); }
  function rowText(r) {
    return Array.prototype.map.call(r.querySelectorAll('td'), function (td) { return td.textContent; }).join('  ');
  }
  var fport = document.getElementById('fport'), fkind = document.getElementById('fkind'), fq = document.getElementById('fq');
  var count = document.getElementById('count'), detail = document.getElementById('detail');
  var selected = null;

  function runOf(el) { return el.closest('section.run'); }
  // One tab stop in each lane and in the table: the element given.
  function moveStop(el) {
    var scope = el.tagName === 'B' ? el.closest('.canvas') : el.parentNode;
    var old = scope.querySelector('[tabindex="0"]');
    if (old && old !== el) old.tabIndex = -1;
    el.tabIndex = 0;
  }
  // The next or previous shown sibling of the same kind.
  function step(el, forward) {
    var n = el;
    do { n = forward ? n.nextElementSibling : n.previousElementSibling; } while (n && (n.hidden || n.tagName !== el.tagName));
    return n;
  }

  function showDetail(row, mark) {
    detail.textContent = '';
    if (row) {
      row.querySelectorAll('td').forEach(function (td, i) {
        if (i > 0) detail.appendChild(document.createTextNode('  '));
        var span = document.createElement('span');
        span.innerHTML = td.innerHTML; // the page's own escaped cell
        detail.appendChild(span);
      });
    }
    if (mark && mark.dataset.bytes) detail.appendChild(document.createTextNode('\n' + mark.dataset.bytes));
  }

  // fromRow: the row was chosen (else the mark); focus: and it takes the keys.
  function select(id, fromRow, focus) {
    document.querySelectorAll('.sel').forEach(function (e) { e.classList.remove('sel'); });
    var el = id ? document.getElementById(id) : null;
    if (!el || (el.tagName !== 'B' && el.tagName !== 'TR')) return;
    var mark = el.tagName === 'B' ? el : markOfRow(el);
    var row = el.tagName === 'TR' ? el : rowOfMark(el);
    if (mark) {
      mark.classList.add('sel');
      moveStop(mark);
    }
    if (row) {
      row.classList.add('sel');
      if (!fromRow) row.scrollIntoView({block: 'nearest'});
      moveStop(row);
    }
    if (mark && fromRow) {
      var z = zoomOf(runOf(mark)), at = parseFloat(mark.style.left);
      if (at < z.from || at > z.to) setZoom(runOf(mark), {from: 0, to: 100}, false);
    }
    selected = mark || row;
    var chosen = fromRow ? row : mark;
    if (focus && chosen) chosen.focus({preventScroll: true});
    showDetail(row, mark);
    writeHash();
  }

  function applyFilter() {
    var p = fport.value, k = fkind.value, q = fq.value.toLowerCase(), shown = 0, first = null;
    rows.forEach(function (r) {
      var ok = (!p || r.dataset.port === p) && (!k || r.dataset.kind === k) &&
               (!q || r.textContent.toLowerCase().indexOf(q) >= 0);
      r.hidden = !ok;
      if (ok) { ++shown; if (!first) first = r; }
    });
    count.textContent = String(shown);
    var stop = rows.length ? rows[0].parentNode.querySelector('tr[tabindex="0"]') : null;
    if (first && (!stop || stop.hidden)) moveStop(first);
    writeHash();
  }

  // Zoom: each run's canvases widened and shifted; a stack to go back.
  var zooms = {};
  function zoomOf(run) { var s = zooms[run.dataset.run]; return s && s.length ? s[s.length - 1] : {from: 0, to: 100}; }
  function draw(run) {
    var z = zoomOf(run), span = z.to - z.from;
    run.querySelectorAll('.canvas').forEach(function (c) {
      c.style.width = (10000 / span) + '%';
      c.style.left = (-z.from * 100 / span) + '%';
    });
    run.dataset.zoom = z.from.toFixed(2) + '-' + z.to.toFixed(2);
  }
  function setZoom(run, z, push) {
    var s = zooms[run.dataset.run] || (zooms[run.dataset.run] = []);
    if (!push) s.length = 0;
    if (z.to - z.from < 0.01) z.to = z.from + 0.01;
    if (z.from > 0 || z.to < 100) s.push({from: Math.max(0, z.from), to: Math.min(100, z.to)});
    draw(run);
    writeHash();
  }
  function zoomIn(run) {
    var z = zoomOf(run), centre = (z.from + z.to) / 2, half = (z.to - z.from) / 8;
    if (selected && selected.tagName === 'B' && runOf(selected) === run) centre = parseFloat(selected.style.left);
    setZoom(run, {from: Math.max(0, centre - half), to: Math.min(100, centre + half)}, true);
  }
  function zoomBack(run) { (zooms[run.dataset.run] || []).pop(); draw(run); writeHash(); }
  function currentRun() {
    var el = document.activeElement;
    var run = el && el.closest ? el.closest('section.run') : null;
    if (!run && selected) run = runOf(selected.tagName === 'B' ? selected : (markOfRow(selected) || selected));
    return run || document.querySelector('section.run');
  }

  var drag = null;
  document.addEventListener('mousedown', function (e) {
    var track = e.target.closest && e.target.closest('.track');
    if (!track) return;
    var rect = track.querySelector('.inner').getBoundingClientRect();
    drag = {run: runOf(track), rect: rect, x: e.clientX};
  });
  document.addEventListener('mouseup', function (e) {
    if (!drag) return;
    var d = drag; drag = null;
    if (Math.abs(e.clientX - d.x) < 5) return;
    var z = zoomOf(d.run), span = z.to - z.from;
    var at = function (x) { return z.from + Math.min(Math.max((x - d.rect.left) / d.rect.width, 0), 1) * span; };
    var a = at(Math.min(d.x, e.clientX)), b = at(Math.max(d.x, e.clientX));
    d.run.dataset.dragged = '1';
    setZoom(d.run, {from: a, to: b}, true);
  });

  document.addEventListener('click', function (e) {
    var t = e.target;
    var run = t.closest ? t.closest('section.run') : null;
    if (run && run.dataset.dragged) { delete run.dataset.dragged; return; }
    if (t.tagName === 'B' && t.id) { select(t.id, false, true); return; }
    var row = t.closest ? t.closest('#rows tbody tr') : null;
    if (row) { select(row.id, true, true); return; }
    if (t.dataset && t.dataset.zoom && run) {
      if (t.dataset.zoom === 'in') zoomIn(run);
      else if (t.dataset.zoom === 'back') zoomBack(run);
      else setZoom(run, {from: 0, to: 100}, false);
    }
  });

  document.addEventListener('keydown', function (e) {
    var t = e.target;
    if (t.tagName === 'INPUT' || t.tagName === 'SELECT') return;
    var run = currentRun();
    if (run && (e.key === '+' || e.key === '=')) { zoomIn(run); e.preventDefault(); return; }
    if (run && e.key === '-') { zoomBack(run); e.preventDefault(); return; }
    var mark = t.tagName === 'B' && t.id, row = t.tagName === 'TR' && t.closest('#rows');
    if (!mark && !row) return;
    var next = null;
    if (e.key === 'ArrowRight' || e.key === 'ArrowDown') next = step(t, true);
    else if (e.key === 'ArrowLeft' || e.key === 'ArrowUp') next = step(t, false);
    else if (e.key === 'Home' || e.key === 'End') {
      var edge = e.key === 'Home' ? t.parentNode.firstElementChild : t.parentNode.lastElementChild;
      while (edge && (edge.hidden || edge.tagName !== t.tagName)) edge = e.key === 'Home' ? edge.nextElementSibling : edge.previousElementSibling;
      next = edge;
    } else if (e.key === 'Enter' || e.key === ' ') {
      select(t.id, !!row, true);
      e.preventDefault();
      return;
    }
    if (next) {
      moveStop(next);
      next.focus();
      e.preventDefault();
    }
  });

  // A mark's hover text is made when first hovered: the page holds it once, in its row.
  document.addEventListener('mouseover', function (e) {
    var t = e.target;
    if (t.tagName !== 'B' || !t.id || t.title) return;
    var row = rowOfMark(t);
    t.title = (row ? rowText(row) : '') + (t.dataset.bytes ? '\n' + t.dataset.bytes : '');
  });

  [fport, fkind].forEach(function (s) { s.addEventListener('change', applyFilter); });
  fq.addEventListener('input', applyFilter);

  var reading = true;
  function writeHash() {
    if (reading) return;
    var p = new URLSearchParams();
    if (fport.value) p.set('port', fport.value);
    if (fkind.value) p.set('kind', fkind.value);
    if (fq.value) p.set('q', fq.value);
    document.querySelectorAll('section.run').forEach(function (run) {
      var z = zoomOf(run);
      if (z.from > 0 || z.to < 100) p.append('zoom', run.dataset.run + ':' + z.from.toFixed(3) + '-' + z.to.toFixed(3));
    });
    if (selected) p.set('select', selected.id);
    try { history.replaceState(null, '', '#' + p.toString()); } catch (err) { /* a file: page may refuse */ }
  }

  var asked = new URLSearchParams((location.search || '').slice(1) + '&' + (location.hash || '').slice(1));
  var setOption = function (sel, value) {
    if (value === null) return;
    Array.prototype.forEach.call(sel.options, function (o) { if (o.value === value) sel.value = value; });
  };
  setOption(fport, asked.get('port'));
  setOption(fkind, asked.get('kind'));
  if (asked.get('q') !== null) fq.value = asked.get('q');
  asked.getAll('zoom').forEach(function (z) {
    var m = /^(\d+):([0-9.]+)-([0-9.]+)$/.exec(z);
    var run = m && document.querySelector('section.run[data-run="' + m[1] + '"]');
    if (run) setZoom(run, {from: parseFloat(m[2]), to: parseFloat(m[3])}, true);
  });
  document.querySelectorAll('section.run').forEach(draw);
  applyFilter();
  if (asked.get('select')) select(asked.get('select'), false);
  reading = false;
  document.body.dataset.ready = '1';
})();
)";

// These four styles give a row the fail class. They are the same set that kStyle colours red and
// that LegendColour sends to kFailColour.
bool IsFailure(PageMark::Style style) {
    return style == PageMark::Style::Refused || style == PageMark::Style::Fault ||
           style == PageMark::Style::NoAnswer || style == PageMark::Style::WrongVersion;
}

// Words for the legend and the kind filter. The value after the switch is an empty view, for
// anything outside the enum.
std::string_view KindWords(PageMark::Style style) {
    switch (style) {
    case PageMark::Style::Sent: return trace_texts::kPageSent;
    case PageMark::Style::Received: return trace_texts::kPageReceived;
    case PageMark::Style::Refused: return trace_texts::kPageRefused;
    case PageMark::Style::Unrecognised: return trace_texts::kPageUnrecognised;
    case PageMark::Style::LineEvent: return trace_texts::kPageLineEvent;
    case PageMark::Style::Fault: return trace_texts::kPageFault;
    case PageMark::Style::Silence: return trace_texts::kPageSilence;
    case PageMark::Style::NoAnswer: return trace_texts::kPageNoAnswer;
    case PageMark::Style::WrongVersion: return trace_texts::kPageWrongVersion;
    }
    return {};
}

// Order of the legend entries and of the kind filter options. Every Style appears once.
constexpr PageMark::Style kAllStyles[] = {
    PageMark::Style::Sent,      PageMark::Style::Received, PageMark::Style::Refused,
    PageMark::Style::NoAnswer,  PageMark::Style::WrongVersion, PageMark::Style::Unrecognised,
    PageMark::Style::LineEvent, PageMark::Style::Fault,    PageMark::Style::Silence,
};

// Kept in step with kStyle's backgrounds by hand. The four failure styles take the default.
std::string LegendColour(PageMark::Style style) {
    switch (style) {
    case PageMark::Style::Sent: return "#1f77b4";
    case PageMark::Style::Received: return "#2ca02c";
    case PageMark::Style::Unrecognised: return "#ff7f0e";
    case PageMark::Style::LineEvent: return "rgba(90,100,160,0.45)";
    case PageMark::Style::Silence: return "rgba(120,120,120,0.25)";
    default: return std::string(kFailColour);
    }
}

} // namespace

// Every ASCII byte below 0x20 except newline is replaced, along with 0x7F and every byte that
// starts no complete sequence. Valid multibyte sequences are copied unchanged.
std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        const std::size_t n = Utf8Length(text, i);
        // The fixed three-byte replacement costs only one input byte, so the next byte is tried as
        // a fresh start. For example, "\xC3A" gives the replacement and then "A". Tabs and
        // carriage returns are replaced too.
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
        // Both quote kinds are escaped, so the result can stand inside double- or single-quoted
        // attributes as well as in text.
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

// Wraps each Cyrillic stretch in a span marked lang="ru" and escapes all of the text. For example,
// "Ошибка: CRC" becomes a span holding "Ошибка" followed by ": CRC" escaped. The colon and blank
// keep the stretch open, the C closes it, and runEnd had stayed after the last letter.
std::string HtmlText(std::string_view text) {
    std::string out;
    std::size_t done = 0;      // text before this is written
    std::size_t runStart = 0;  // the Cyrillic stretch being gathered
    std::size_t runEnd = 0;    // its end, after its last Cyrillic letter
    bool inRun = false;
    const auto closeRun = [&] {
        out += HtmlEscape(text.substr(done, runStart - done));
        out += "<span lang=\"ru\">" + HtmlEscape(text.substr(runStart, runEnd - runStart)) + "</span>";
        done = runEnd;
        inRun = false;
    };
    for (std::size_t i = 0; i < text.size();) {
        // An invalid byte moves one step and does not end a stretch. HtmlEscape replaces it
        // wherever it lands.
        const std::size_t n = std::max<std::size_t>(Utf8Length(text, i), 1);
        if (IsCyrillic(text, i, n)) {
            if (!inRun) runStart = i;
            inRun = true;
            runEnd = i + n;
        } else if (inRun && (n != 1 || IsAsciiWordChar(text[i]) || text[i] == '\n')) {
            closeRun(); // Latin words or digits end the Russian stretch
        }
        i += n;
    }
    // A stretch that reaches the end of the text is closed here, and the rest after it is escaped
    // plainly.
    if (inRun) closeRun();
    out += HtmlEscape(text.substr(done));
    return out;
}

PageMark MarkOf(const TimelineItem& item, const TraceClock& clock, const std::optional<std::string>& expectedVersion) {
    PageMark mark;
    mark.firstMs = item.firstMs;
    mark.ms = item.ms;
    switch (item.kind) {
    case ItemKind::Sent: mark.style = PageMark::Style::Sent; break;
    case ItemKind::Received: {
        // The refusal test comes first, so a refused loader answer stays Refused even if it also
        // carries a version.
        const bool refused = item.loader && (*item.loader == LoaderAnswer::HeadRefused ||
                                             *item.loader == LoaderAnswer::DataRefused ||
                                             *item.loader == LoaderAnswer::WriteRefused);
        const auto* version = item.link ? std::get_if<ControlVersion>(&*item.link) : nullptr;
        // WrongVersion needs both an expected version for the run and an answer carrying a
        // ControlVersion whose Ver differs. Without an expected version, every answer is Received.
        mark.style = refused ? PageMark::Style::Refused
                     : version && expectedVersion && version->Ver != *expectedVersion ? PageMark::Style::WrongVersion
                                                                                       : PageMark::Style::Received;
        break;
    }
    case ItemKind::Unrecognised: mark.style = PageMark::Style::Unrecognised; break;
    case ItemKind::LineEvent:
        // Line events that trace_texts::IsFault counts as faults are drawn in the failure colour.
        // Other line events get the event band.
        mark.style = trace_texts::IsFault(item.lineEvent) ? PageMark::Style::Fault : PageMark::Style::LineEvent;
        break;
    case ItemKind::Silence: mark.style = PageMark::Style::Silence; break;
    case ItemKind::NoAnswer: mark.style = PageMark::Style::NoAnswer; break;
    }
    mark.time = clock.TimeOfDay(item.ms);
    mark.line = trace_texts::ItemLine(item);
    // The hover and detail text is a hex line and an ASCII line of at most the first 48 bytes,
    // followed by the total count when more exist.
    if (!item.bytes.empty()) {
        const std::size_t shown = std::min(item.bytes.size(), kTitleBytes);
        const std::string head = item.bytes.substr(0, shown);
        // A non-empty masked is read up to the shown length, so it must be at least that long.
        const std::vector<bool> flags =
            item.masked.empty() ? std::vector<bool>{}
                                : std::vector<bool>(item.masked.begin(), item.masked.begin() + std::ptrdiff_t(shown));
        mark.bytes = trace_texts::Hex(head, flags) + "\n" + trace_texts::Ascii(head, flags);
        if (shown < item.bytes.size())
            mark.bytes += "\n(" + std::to_string(item.bytes.size()) + std::string(trace_texts::kPageBytesInAll) + ")";
    }
    return mark;
}

namespace {

// Six ticks at 0, 20, 40, 60, 80 and 100%. The two ends use the run's exact first and last times.
// The inner four use TimeAt, so their labels follow the folds. The first and last classes keep the
// end labels inside the axis.
void AppendTicks(std::string& page, const RunAxis& axis, const TraceClock& clock) {
    constexpr int kTicks = 5;
    for (int k = 0; k <= kTicks; ++k) {
        const double p = 100.0 * k / kTicks;
        page += "<span class=\"tick";
        page += k == 0 ? " first" : k == kTicks ? " last" : "";
        page += "\" style=\"left:" + Percent(p) + "\">" +
                HtmlEscape(clock.TimeOfDay(k == 0 ? axis.First() : k == kTicks ? axis.Last() : axis.TimeAt(p))) +
                "</span>";
    }
}

// Each fold's band is exactly each_ wide, because Percent at a fold's from and at its to differ by
// that share. With one fold, that is 4.0000%.
void AppendFolds(std::string& page, const RunAxis& axis) {
    for (const RunAxis::Fold& f : axis.Folds()) {
        const double left = axis.Percent(f.from);
        // Width first: the marks' own "left:..;width:.." stays theirs alone.
        page += "<i class=\"fold\" style=\"width:" + Percent(axis.Percent(f.to) - left) + ";left:" + Percent(left) +
                "\" title=\"" + HtmlEscape(trace_texts::Duration(f.to - f.from) + " " + std::string(trace_texts::kPageFolded)) +
                "\"></i>";
    }
}

// Either track and mark are set, or program is. markId ties a mark row to its b element.
struct RowRef {
    std::size_t order;
    const PageTrack* track; // null: a program line
    const PageMark* mark;
    const PageProgramLine* program;
    std::size_t markId;
};

} // namespace

// The tracks of one run must be adjacent, since a run whose tracks are split gets one section per
// group. rows holds pointers into the arguments, so they must not change while the page is built.
std::string RenderPage(const std::string& traceName, const std::vector<PageTrack>& tracks,
                       const std::vector<PageProgramLine>& programLines, const PageLeftOut& leftOut,
                       const std::vector<std::string>& otherLines) {
    std::string page;
    // The page's own words are English; the controller's Russian words are
    // marked where they stand (HtmlText).
    page += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n";
    // Nothing outside the page is fetched, whatever a trace holds.
    page += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
            "style-src 'unsafe-inline'; script-src 'unsafe-inline'\">\n";
    page += "<title>turnstile-trace: " + HtmlEscape(traceName) + "</title>\n<style>";
    page += kStyle;
    // The title element takes plain text only, so it uses HtmlEscape. The h1 can hold HtmlText's
    // spans.
    page += "</style></head><body>\n<h1>" + HtmlText(traceName) + "</h1>\n";
    page += "<div class=\"legend\">";
    for (const PageMark::Style style : kAllStyles)
        page += "<span><i style=\"background:" + LegendColour(style) + "\"></i>" + HtmlText(KindWords(style)) + "</span>";
    // The detail box starts empty. The script fills it from the selected row's cells and its
    // mark's bytes.
    page += "</div>\n<p>" + HtmlText(trace_texts::kPageHint) + "</p>\n<pre id=\"detail\" aria-live=\"polite\"></pre>\n";

    std::vector<RowRef> rows;
    std::vector<std::string> ports;
    // Ids count across all runs, so every mN and rN is unique on the page and the script can pair
    // them by number.
    std::size_t markId = 0;
    for (std::size_t i = 0; i < tracks.size();) {
        std::size_t end = i;
        while (end < tracks.size() && tracks[end].run == tracks[i].run) ++end;
        const RunAxis axis(&tracks[i], &tracks[i] + (end - i));
        const PageTrack& first = tracks[i];
        // The script keys its zoom stack by data-run and writes it into the fragment as
        // zoom=RUN:FROM-TO.
        page += "<section class=\"run\" data-run=\"" + std::to_string(first.run) + "\">\n<h2>" +
                HtmlText(first.runHeading) + "</h2>\n";
        // The script treats any data-zoom other than "in" or "back" as the whole run. The text
        // after the buttons is the run's length on its axis.
        page += "<div class=\"zoom\"><button type=\"button\" data-zoom=\"in\">" + HtmlEscape(trace_texts::kPageZoomIn) +
                "</button> <button type=\"button\" data-zoom=\"back\">" + HtmlEscape(trace_texts::kPageZoomBack) +
                "</button> <button type=\"button\" data-zoom=\"whole\">" + HtmlEscape(trace_texts::kPageWholeRun) +
                "</button> " + HtmlEscape(trace_texts::Duration(axis.Last() - axis.First())) + "</div>\n";
        // This row has an empty label so that its axis lines up with the lanes, whose labels are
        // the same fixed width.
        page += "<div class=\"axisrow\"><div class=\"label\"></div><div class=\"axis\"><div class=\"inner\"><div class=\"canvas\">";
        AppendTicks(page, axis, first.clock);
        page += "</div></div></div></div>\n";
        for (; i < end; ++i) {
            const PageTrack& t = tracks[i];
            // Ports go into the filter in the order first seen. A linear search is enough for the
            // few ports of a trace.
            if (std::find(ports.begin(), ports.end(), t.port) == ports.end()) ports.push_back(t.port);
            // LaneFailed picks the lane's ok or fail class, which colours its label border.
            const bool failed = LaneFailed(t.verdict);
            page += std::string("<div class=\"lane ") + (failed ? "fail" : "ok") + "\" data-port=\"" +
                    HtmlEscape(t.port) + "\">\n<div class=\"label\"><h3>" + HtmlEscape(trace_texts::kPagePort) +
                    HtmlText(t.port) + "</h3><p class=\"verdict\">" + HtmlText(trace_texts::LaneVerdictText(t.verdict)) +
                    "</p>";
            // This counts the marks of this lane that fell past the page's mark limit.
            if (t.marksLeftOut > 0)
                page += "<p class=\"note\">" + std::to_string(t.marksLeftOut) + HtmlEscape(trace_texts::kPageLeftOut) + "</p>";
            page += "</div>\n<div class=\"track\">";
            // A mark at the run's end keeps its few pixels inside the track.
            page += "<div class=\"inner\"><div class=\"canvas\">";
            AppendFolds(page, axis);
            // Only each lane's first mark is a tab stop; the script moves the stop with the arrow
            // keys.
            bool firstMark = true;
            for (const PageMark& m : t.marks) {
                // Both ends go through the shared axis. A mark with firstMs equal to ms gets width
                // zero and relies on the CSS minimum width to show.
                const double left = axis.Percent(m.firstMs);
                const double width = axis.Percent(m.ms) - left;
                page += "<b id=\"m" + std::to_string(markId) + "\" class=\"";
                page += StyleClass(m.style);
                // Named by its row, which holds its time, port and words once.
                page += "\" style=\"left:" + Percent(left) + ";width:" + Percent(width) +
                        "\" role=\"button\" aria-labelledby=\"r" + std::to_string(markId) + "\"";
                if (firstMark) page += " tabindex=\"0\"";
                // The bytes are escaped into the attribute. The script shows them in the detail
                // box and adds them to the hover title.
                if (!m.bytes.empty()) page += " data-bytes=\"" + HtmlEscape(m.bytes) + "\"";
                page += "></b>";
                // The row points at this track and mark inside the argument vectors and carries
                // the mark's id.
                rows.push_back({m.order, &t, &m, nullptr, markId});
                ++markId;
                firstMark = false;
            }
            page += "</div></div></div>\n</div>\n";
        }
        page += "</section>\n";
    }
    // This note covers tracks beyond the page's track limit and the marks they would have held.
    if (leftOut.tracks > 0)
        page += "<p class=\"note\">" + HtmlEscape(trace_texts::TracksLeftOut(leftOut.tracks, leftOut.marks)) + "</p>\n";
    // Nothing was drawn and nothing was left out: the trace had no port records to show.
    if (tracks.empty() && leftOut.tracks == 0)
        page += "<p class=\"note\">" + HtmlEscape(trace_texts::kPageNoPort) + "</p>\n";
    // Each other line from the trace reader, such as a line that is not a record or a read error,
    // becomes a note.
    for (const std::string& line : otherLines) page += "<p class=\"note\">" + HtmlText(line) + "</p>\n";

    // Program lines join the rows with no mark. Their markId is never read.
    for (const PageProgramLine& p : programLines) rows.push_back({p.order, nullptr, nullptr, &p, 0});
    // A stable sort by order interleaves marks and program lines as they were read. Equal orders
    // keep marks ahead of program lines.
    std::stable_sort(rows.begin(), rows.end(), [](const RowRef& a, const RowRef& b) { return a.order < b.order; });

    page += "<h2>" + HtmlText(trace_texts::kPageTableHeading) + "</h2>\n<div class=\"filters\">";
    page += "<label>" + HtmlEscape(trace_texts::kPageFilterPort) + " <select id=\"fport\"><option value=\"\">" +
            HtmlEscape(trace_texts::kPageAny) + "</option>";
    // The program port option appears only when some program line is in the table.
    if (!programLines.empty())
        page += "<option value=\"" + HtmlEscape(trace_texts::kPageProgram) + "\">" + HtmlEscape(trace_texts::kPageProgram) +
                "</option>";
    for (const std::string& port : ports)
        page += "<option value=\"" + HtmlEscape(port) + "\">" + HtmlEscape(port) + "</option>";
    page += "</select></label><label>" + HtmlEscape(trace_texts::kPageFilterKind) +
            " <select id=\"fkind\"><option value=\"\">" + HtmlEscape(trace_texts::kPageAny) + "</option>";
    // Option values are the StyleClass names, so they match the rows' data-kind exactly.
    for (const PageMark::Style style : kAllStyles)
        page += "<option value=\"" + std::string(StyleClass(style)) + "\">" + HtmlEscape(KindWords(style)) + "</option>";
    // Program rows carry data-kind "program", which this option selects.
    page += "<option value=\"program\">" + HtmlEscape(trace_texts::kPageProgramKind) + "</option>";
    // The script fills the count output with the number of shown rows each time the filter runs.
    page += "</select></label><label>" + HtmlEscape(trace_texts::kPageSearch) +
            " <input id=\"fq\" type=\"search\" autocomplete=\"off\"></label>" + HtmlEscape(trace_texts::kPageRowsShown) +
            "<output id=\"count\"></output></div>\n";
    page += "<table id=\"rows\"><thead><tr><th>run</th><th>" + HtmlEscape(trace_texts::kPageTime) + "</th><th>" +
            HtmlEscape(trace_texts::kPageFilterPort) + "</th><th>" + HtmlEscape(trace_texts::kPageWhat) +
            "</th></tr></thead><tbody>\n";
    bool firstRow = true;
    std::size_t programId = 0;
    // Rows come out in merged order, and the first one of any kind is the table's tab stop.
    for (const RowRef& r : rows) {
        // The table's one tab stop; the arrows move it.
        const std::string tabindex = firstRow ? " tabindex=\"0\"" : "";
        firstRow = false;
        if (r.program) {
            // A program row gets an id beginning with p. The script's markOfRow finds no mark for
            // it, because it looks only at ids that begin with r.
            page += "<tr id=\"p" + std::to_string(programId++) + "\" data-port=\"" + HtmlEscape(trace_texts::kPageProgram) +
                    "\" data-kind=\"program\"" + tabindex + "><td>" + std::to_string(r.program->run) +
                    "</td><td>" + HtmlEscape(r.program->time) + "</td><td>" + HtmlEscape(trace_texts::kPageProgram) +
                    "</td><td>" + HtmlText(r.program->line) + "</td></tr>\n";
            continue;
        }
        const std::string id = std::to_string(r.markId);
        // The r id carries the same number as its mark's m id. A failure style adds the fail
        // class, which colours the last cell.
        page += "<tr id=\"r" + id + "\" data-port=\"" + HtmlEscape(r.track->port) +
                "\" data-kind=\"" + StyleClass(r.mark->style) + "\"" + (IsFailure(r.mark->style) ? " class=\"fail\"" : "") +
                tabindex + "><td>" + std::to_string(r.track->run) + "</td><td>" +
                HtmlEscape(r.mark->time) + "</td><td>" + HtmlText(r.track->port) + "</td><td>" + HtmlText(r.mark->line) +
                "</td></tr>\n";
    }
    // The script comes last, so every element it looks up already exists when it runs.
    page += "</tbody></table>\n<script>";
    page += kScript;
    page += "</script>\n</body></html>\n";
    return page;
}

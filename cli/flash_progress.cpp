#include "flash_progress.h"

#include "console_out.h"
#include "loader_dialogue.h"

#include <algorithm>

namespace {
constexpr int kDefaultWidth = 80;
constexpr int kRedrawMs = 100;
} // namespace

ProgressStyle ChooseProgressStyle(ProgressMode mode, bool quiet, bool json, bool streamIsTerminal) {
    if (quiet || mode == ProgressMode::Never) return ProgressStyle::None;
    if (streamIsTerminal) return ProgressStyle::Bars;
    if (json && mode == ProgressMode::Auto) return ProgressStyle::None;
    return ProgressStyle::Plain;
}

FlashProgress::FlashProgress(const QStringList& ports, ProgressStyle style, ProgressStream stream, int width,
                             QObject* parent)
    : QObject(parent), ports_(ports), style_(style), stream_(stream), width_(width > 0 ? width : kDefaultWidth),
      rows_(std::size_t(ports.size())) {
    for (const QString& p : ports) nameColumns_ = std::max(nameColumns_, DisplayColumns(ShowableName(p)));
    pending_.setSingleShot(true);
    connect(&pending_, &QTimer::timeout, this, &FlashProgress::redraw);
}

QString FlashProgress::BarLine(const QString& port, int nameColumns, int k, int n, double seconds) {
    PortProgress row;
    row.stage = FlashStage::Loading;
    row.confirmed = k;
    row.blocks = n;
    row.seconds = seconds;
    return ProgressRowLine(port, nameColumns, row, 0);
}

QString FlashProgress::PlainLine(const QString& port, int k, int n) {
    return QStringLiteral("%1: %2% (%3/%4)").arg(port).arg(LoaderDialogue::ProgressPercent(k, n)).arg(k).arg(n);
}

void FlashProgress::Update(int i, const PortProgress& row) {
    Row& r = rows_.at(std::size_t(i));
    const bool newStage = r.now.stage != row.stage;
    r.now = row;
    if (style_ == ProgressStyle::Plain) {
        // A line whenever a new tenth is reached; a step over two tenths gives one.
        const int tenth = row.blocks > 0 ? row.confirmed * 10 / row.blocks : 0;
        if (tenth > r.lastTenth) {
            r.lastTenth = tenth;
            write(PlainLine(ports_.at(i), row.confirmed, row.blocks) + QLatin1Char('\n'));
        }
        return;
    }
    if (style_ != ProgressStyle::Bars) return;
    dirty_ = true;
    if (newStage || !sinceDraw_.isValid() || sinceDraw_.elapsed() >= kRedrawMs)
        redraw();
    else if (!pending_.isActive())
        pending_.start(int(kRedrawMs - sinceDraw_.elapsed()));
}

void FlashProgress::SetWidth(int width) {
    width_ = width > 0 ? width : kDefaultWidth;
    if (style_ == ProgressStyle::Bars && drawnLines_ > 0) {
        dirty_ = true;
        redraw();
    }
}

void FlashProgress::Above(const QString& line) {
    if (style_ != ProgressStyle::Bars || drawnLines_ == 0) {
        PrintErr(line);
        return;
    }
    // The bars go, the line takes their place, the bars follow below it. On a
    // terminal that shows stdout and stderr, both share one cursor.
    write(erase());
    drawnLines_ = 0;
    PrintErr(line);
    dirty_ = true;
    redraw();
}

void FlashProgress::Flush() {
    if (style_ == ProgressStyle::Bars && dirty_) redraw();
}

QString FlashProgress::erase() const {
    // Back to the first bar, and everything below it cleared: lines that a
    // narrower terminal folded leave nothing behind.
    return drawnLines_ > 0 ? QStringLiteral("\x1b[%1A\r\x1b[J").arg(drawnLines_) : QString();
}

void FlashProgress::redraw() {
    pending_.stop();
    // One column is left free: a line as wide as the terminal would leave
    // some terminals waiting to wrap.
    const int width = std::max(1, width_ - 1);
    QString text = erase();
    for (std::size_t i = 0; i < rows_.size(); ++i)
        text += QStringLiteral("\x1b[2K") + ProgressRowLine(ports_.at(qsizetype(i)), nameColumns_, rows_[i].now, width) +
                QLatin1Char('\n');
    drawnLines_ = int(rows_.size());
    dirty_ = false;
    sinceDraw_.start();
    write(text);
}

void FlashProgress::write(const QString& text) {
    if (stream_ == ProgressStream::Out)
        WriteOut(text);
    else
        WriteErr(text);
}

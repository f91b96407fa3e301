#include "screen_fit.h"

#include <algorithm>

namespace {
// One axis: the frame's start, its length, and the free area's start and length.
int fitAxis(int start, int length, int areaStart, int areaLength) {
    if (length >= areaLength) return areaStart;
    return std::clamp(start, areaStart, areaStart + areaLength - length);
}
} // namespace

QSize FitClientSize(const QSize& content, const QSize& frame, int scrollBar, const QRect& available) {
    if (available.isEmpty()) return content;
    const QSize room = available.size() - frame;
    int width = content.width();
    int height = content.height();
    bool scrollsAcross = false;
    bool scrollsDown = false;
    // Twice: a scroll bar on one axis can make the other one scroll too.
    for (int pass = 0; pass < 2; ++pass) {
        scrollsDown = scrollsDown || height > room.height();
        scrollsAcross = scrollsAcross || width > room.width();
        width = content.width() + (scrollsDown ? scrollBar : 0);
        height = content.height() + (scrollsAcross ? scrollBar : 0);
    }
    return {std::max(1, std::min(width, room.width())), std::max(1, std::min(height, room.height()))};
}

QPoint FitOnScreen(const QRect& frame, const QRect& available) {
    if (available.isEmpty() || available.contains(frame)) return frame.topLeft();
    return {fitAxis(frame.x(), frame.width(), available.x(), available.width()),
            fitAxis(frame.y(), frame.height(), available.y(), available.height())};
}

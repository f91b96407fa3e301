#include "screen_fit.h"

#include <algorithm>

namespace {
// One axis: the frame's start, its length, and the free area's start and length.
int fitAxis(int start, int length, int areaStart, int areaLength) {
    if (length >= areaLength) return areaStart;
    return std::clamp(start, areaStart, areaStart + areaLength - length);
}
} // namespace

QPoint FitOnScreen(const QRect& frame, const QRect& available) {
    if (available.isEmpty() || available.contains(frame)) return frame.topLeft();
    return {fitAxis(frame.x(), frame.width(), available.x(), available.width()),
            fitAxis(frame.y(), frame.height(), available.y(), available.height())};
}

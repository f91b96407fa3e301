// Where the window goes on the screen. The window has a fixed place and size,
// and its controls keep theirs; on a small screen, or a large scale factor,
// that place can put part of it beyond the screen's edge, out of reach.
#pragma once

#include <QPoint>
#include <QRect>

// The top-left corner for a window frame `frame` on a screen whose free area
// (without panels and docks) is `available`. Where the whole frame fits, it
// stays where it is. Otherwise it moves, along each axis on which it does not
// fit, just enough to fit; along an axis on which the frame is larger than the
// free area it goes to that area's left or top edge.
QPoint FitOnScreen(const QRect& frame, const QRect& available);

// Where the window goes on the screen, and how large it is. The window has a
// fixed place and size, and its controls keep theirs; on a small screen, or a
// large scale factor, the window shrinks to the screen and its content scrolls.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// The window's client size for a content of size `content` on a screen whose
// free area is `available`, the frame taking `frame` more: the content's size
// where it fits, else as much as fits. An axis that scrolls takes `scrollBar`
// pixels of the other, which grows by that much where there is room.
QSize FitClientSize(const QSize& content, const QSize& frame, int scrollBar, const QRect& available);

// The top-left corner for a window frame `frame` on a screen whose free area
// (without panels and docks) is `available`. Where the whole frame fits, it
// stays where it is. Otherwise it moves, along each axis on which it does not
// fit, just enough to fit; along an axis on which the frame is larger than the
// free area it goes to that area's left or top edge.
QPoint FitOnScreen(const QRect& frame, const QRect& available);

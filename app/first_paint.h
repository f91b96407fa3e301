// Start-up work that the window's first look does not need (the system's
// serial ports, the session file, Qt's translations, the icon) waits until the
// window has been painted once, so that the operator sees the window as soon
// as a bare one would appear.
#pragma once

#include <functional>

class QWidget;

// Runs `work` once, from the event loop, right after `window`, or any of its
// widgets at the time of the call, has handled its first paint. Nothing runs
// if the window is destroyed first.
void AfterFirstPaint(QWidget* window, std::function<void()> work);

// Windows sends a window program no end signal to watch: it is closed as a
// window (WM_CLOSE, WM_ENDSESSION), which Qt turns into a normal end.
#include "end_signals.h"

EndSignalWatcher::EndSignalWatcher(QObject* parent) : QObject(parent) {}
EndSignalWatcher::~EndSignalWatcher() = default;
void EndSignalWatcher::onWakeUp() {}

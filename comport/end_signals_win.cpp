// The console's control handler runs on a thread of its own: it only queues
// the event for the event loop's thread. A window program has no console and
// gets no such event: Windows closes it as a window (WM_CLOSE,
// WM_ENDSESSION), which Qt turns into a normal end.
#include "end_signals.h"

#include <windows.h>

namespace {
EndSignalWatcher* gWatcher = nullptr;

QString NameOf(DWORD type) {
    switch (type) {
    case CTRL_C_EVENT: return QStringLiteral("CTRL_C_EVENT");
    case CTRL_BREAK_EVENT: return QStringLiteral("CTRL_BREAK_EVENT");
    default: return QStringLiteral("CTRL_CLOSE_EVENT");
    }
}

BOOL WINAPI OnConsoleControl(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && type != CTRL_CLOSE_EVENT) return FALSE;
    if (gWatcher) {
        EndSignalWatcher* watcher = gWatcher;
        const QString name = NameOf(type);
        QMetaObject::invokeMethod(watcher, [watcher, name] { emit watcher->endRequested(name); }, Qt::QueuedConnection);
    }
    return TRUE;
}
} // namespace

EndSignalWatcher::EndSignalWatcher(QObject* parent) : QObject(parent) {
    gWatcher = this;
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

EndSignalWatcher::~EndSignalWatcher() {
    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    gWatcher = nullptr;
}

void EndSignalWatcher::onWakeUp() {}

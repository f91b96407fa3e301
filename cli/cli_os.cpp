// turnstile-cli's watch on the signals that end a run: the OS corner's
// EndSignalWatcher, the first signal's name kept for the trace's end record.
#include "cli_os.h"

#include "end_signals.h"

namespace cli_os {

InterruptWatcher::InterruptWatcher(QObject* parent) : QObject(parent) {
    auto* watcher = new EndSignalWatcher(this);
    connect(watcher, &EndSignalWatcher::endRequested, this, [this](const QString& name) {
        if (signalName_.isEmpty()) signalName_ = name;
        emit interrupted();
    });
}

InterruptWatcher::~InterruptWatcher() = default;

} // namespace cli_os

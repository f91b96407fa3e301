// A loading scripted from the boot loader's end of a pseudo-terminal, for the
// tests that load through a session alone and through the window: the image
// files, the boot loader's answers handed over whole, what the program sent,
// and the loader's timers fired where the time would have passed. Its owner
// names its line, its session and its timers.
#pragma once

#include "boot_loader_frames.h"
#include "boot_loader_line.h"
#include "loader_session.h"
#include "manual_timers.h"
#include "pty_peer.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <utility>

class ScriptedLoading {
public:
    QTemporaryDir dir;

    QString writeFile(const QString& name, const QByteArray& content) {
        return boot_loader_line::WriteFile(dir, name, content);
    }

    // An image file of `blocks` lines of 536 digits, CR LF line ends.
    QString image(int blocks, const ByteAt& at = mixedByte) {
        return writeFile(QStringLiteral("image-%1.txt").arg(blocks), imageText(blocks, at));
    }

    int waitingOnLine() const { return boot_loader_line::WaitingOnLine(line_()); }
    bool settle(int timeoutMs = 2000) { return boot_loader_line::Settle(line_(), session_(), timeoutMs); }
    bool answer(const QByteArray& bytes) { return boot_loader_line::Answer(line_(), session_(), bytes); }
    QByteArray unreadSent() { return boot_loader_line::UnreadSent(line_(), session_()); }

    // The timers as they would fire without an answer: the start repeat at
    // 1000 ms (if "SPM" has not stopped it), the watchdog at 2000 ms.
    void endByWatchdog() {
        timers_().StartRepeat().Fire();
        timers_().Watchdog().Fire();
    }

protected:
    ScriptedLoading(std::function<PtyPeer&()> line, std::function<const LoaderSession&()> session,
                    std::function<ManualTimers&()> timers)
        : line_(std::move(line)), session_(std::move(session)), timers_(std::move(timers)) {}

private:
    std::function<PtyPeer&()> line_;
    std::function<const LoaderSession&()> session_;
    std::function<ManualTimers&()> timers_;
};

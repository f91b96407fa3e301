// The boot loader's end of a pseudo-terminal while the program under test
// (the window or a loader session) loads through its loader port: what is
// still waiting on the line, an answer handed over whole, and what the
// program has sent.
#pragma once

#include "loader_session.h"
#include "pty_peer.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/ioctl.h>

namespace boot_loader_line {

// Characters the boot loader wrote that the program's side has not read yet.
inline int WaitingOnLine(const PtyPeer& line) {
    int waiting = 0;
    ::ioctl(line.slaveFd(), TIOCINQ, &waiting);
    return waiting;
}

// Lets the program take everything the boot loader has written, including
// characters a handler left for a later notification.
inline bool Settle(const PtyPeer& line, const LoaderSession& session, int timeoutMs = 2000) {
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        QCoreApplication::processEvents();
        if (WaitingOnLine(line) == 0 && session.InputWaiting() == 0) return true;
        if (deadline.hasExpired()) return false;
        QTest::qSleep(1);
    }
}

// The boot loader answers: the bytes reach the port as one piece and the
// program handles them.
inline bool Answer(PtyPeer& line, const LoaderSession& session, const QByteArray& bytes) {
    return line.write(bytes) && line.waitUntilWaiting(int(bytes.size())) && Settle(line, session);
}

// What the program has written and the test has not read yet.
inline QByteArray UnreadSent(PtyPeer& line, const LoaderSession& session) {
    Settle(line, session);
    QTest::qWait(20);
    return line.readAvailable();
}

// A file named `name` in `dir` holding `content`; the test stops if it cannot
// be written.
inline QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content) {
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

} // namespace boot_loader_line

// What the X server knows of a process's top-level windows: title, place,
// whether mapped. Reads the display named by $DISPLAY over a connection of its
// own, so it sees other programs' windows as a window manager would.
#pragma once

#include <QList>
#include <QRect>
#include <QString>

struct XTopLevel {
    quint32 id = 0;
    QString title;   // _NET_WM_NAME, UTF-8
    QRect geometry;  // on the screen
    bool viewable = false;
};

// The windows of process `pid` among the root's children (and their children,
// for a reparenting window manager). Empty when the display cannot be opened.
QList<XTopLevel> TopLevelWindowsOf(qint64 pid);

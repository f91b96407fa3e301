// Host names of network ports become addresses here and nowhere else, so that
// tests put a resolver of their own in place and never look a name up.
#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

struct NetLookup {
    QList<QHostAddress> addresses; // empty: the name was not found
    QString error;                 // the resolver's words when not found
};

using NetResolver = std::function<NetLookup(const QString& host)>;

// An address literal is taken as it is; any other name goes to the resolver
// in place: the system's, or the one a test set (an empty one restores the
// system's).
NetLookup ResolveNetHost(const QString& host);
void SetNetResolver(NetResolver resolver);

// The same without blocking: done gets the answer from the event loop, never
// inside this call, and not once context is gone. Returns the system look-up's
// id for AbortNetLookup, or -1 when there is none to abort.
int ResolveNetHostLater(const QString& host, QObject* context, std::function<void(const NetLookup&)> done);
void AbortNetLookup(int id);

/*
 * Turns host names into NetLookup answers: an address literal as it is, any other name through the
 * resolver a test installed, otherwise the system's look-up. The event-loop variant computes
 * literal and test answers at once, delivers them through a queued call and returns -1; only a
 * system look-up gets an id to abort.
 */
#include "net_resolver.h"

#include <QHostInfo>

namespace {
NetResolver& Installed() {
    static NetResolver resolver;
    return resolver;
}

NetLookup FromHostInfo(const QHostInfo& info) {
    // No error but no addresses still counts as not found, so empty addresses always go with a
    // failure.
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
        return {{}, info.errorString()};
    return {info.addresses(), {}};
}

NetLookup SystemLookup(const QString& host) { return FromHostInfo(QHostInfo::fromName(host)); }
} // namespace

NetLookup ResolveNetHost(const QString& host) {
    QHostAddress literal;
    if (literal.setAddress(host)) return {{literal}, {}};
    if (Installed()) return Installed()(host);
    return SystemLookup(host);
}

void SetNetResolver(NetResolver resolver) { Installed() = std::move(resolver); }

int ResolveNetHostLater(const QString& host, QObject* context, std::function<void(const NetLookup&)> done) {
    QHostAddress literal;
    if (literal.setAddress(host) || Installed()) {
        QMetaObject::invokeMethod(
            context, [done = std::move(done), lookup = ResolveNetHost(host)] { done(lookup); },
            Qt::QueuedConnection);
        return -1;
    }
    return QHostInfo::lookupHost(host, context,
                                 [done = std::move(done)](const QHostInfo& info) { done(FromHostInfo(info)); });
}

void AbortNetLookup(int id) {
    if (id >= 0) QHostInfo::abortHostLookup(id);
}

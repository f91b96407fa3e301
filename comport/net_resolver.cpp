#include "net_resolver.h"

#include <QHostInfo>

namespace {
NetResolver& Installed() {
    static NetResolver resolver;
    return resolver;
}

NetLookup SystemLookup(const QString& host) {
    const QHostInfo info = QHostInfo::fromName(host);
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
        return {{}, info.errorString()};
    return {info.addresses(), {}};
}
} // namespace

NetLookup ResolveNetHost(const QString& host) {
    QHostAddress literal;
    if (literal.setAddress(host)) return {{literal}, {}};
    if (Installed()) return Installed()(host);
    return SystemLookup(host);
}

void SetNetResolver(NetResolver resolver) { Installed() = std::move(resolver); }

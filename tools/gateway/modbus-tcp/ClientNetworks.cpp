/*
 * Reduces a peer address to a plain form, without IPv4 mapping or scope id, then looks for a
 * network holding it; an empty list admits nobody.
 */
#include "ClientNetworks.h"

namespace t7k5::gateway {

bool ClientAllowed(const QHostAddress& peer, const QList<Network>& allow) {
    QHostAddress client = peer;
    bool mapped = false;
    const quint32 v4 = peer.toIPv4Address(&mapped);
    if (mapped)
        client = QHostAddress(v4);
    client.setScopeId(QString());
    for (const Network& network : allow) {
        if (client.isInSubnet(network))
            return true;
    }
    return false;
}

} // namespace t7k5::gateway

#pragma once

#include <QHostAddress>
#include <QList>
#include <QPair>

namespace t7k5::gateway {

// A network clients may come from, as the configuration's allow list gives it: address and prefix length.
using Network = QPair<QHostAddress, int>;

// Whether a client at peer may connect: it lies in one of the networks. An IPv4 client seen through an
// IPv6 socket (::ffff:127.0.0.1) is held against the IPv4 networks as the IPv4 address it is.
bool ClientAllowed(const QHostAddress& peer, const QList<Network>& allow);

} // namespace t7k5::gateway

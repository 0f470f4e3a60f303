#ifndef GATEWAY_WEBSOCKET_CONNECTION_BUDGET_H_
#define GATEWAY_WEBSOCKET_CONNECTION_BUDGET_H_

#include <cstdint>

namespace peergate {

// How many descriptors peergate asks for: room for about 1,000 idle
// connections that a client on the LAN may hold open while the browser
// still gets in, where the default of a service is 1,024 in all.
inline constexpr uint64_t kWantedDescriptors = 4096;

// The connections of every kind (TCP, TLS, HTTP, websocket) that the
// websocket server may hold at once, given the process's descriptor limit.
// The rest stays for the media library, the database and the device link,
// so that accepting a connection never fails for want of a descriptor:
// the websocket library would wake up for that connection again and again
// and keep the main thread busy.
uint64_t ConnectionsWithin(uint64_t descriptor_limit);

// Counts the websocket server's connections against that bound. A
// connection over it is closed as soon as it is accepted, and the first of
// a run of such refusals is logged; the run ends when the connections are
// down to three quarters of the bound.
//
// Main thread only: the websocket callback reports every event.
class ConnectionBudget {
 public:
  explicit ConnectionBudget(uint64_t connections);

  // Raises the process's soft descriptor limit toward kWantedDescriptors as
  // far as the hard limit allows, and sizes the budget from the result, or
  // from kWantedDescriptors where the limit is higher already: one call's
  // server never needs more (at most 1,000 sessions and 256 connections
  // without one), and the websocket library keeps two tables of an entry
  // per descriptor it may serve, zeroed at its start (16 MiB under the
  // 1,048,576 of many containers).
  static ConnectionBudget ForThisProcess();

  // A connection was accepted: whether it may stay.
  bool Admit();
  // The library made, or freed, a connection's record.
  void OnConnectionCreated();
  void OnConnectionDestroyed();

  uint64_t connections() const { return connections_; }
  // The descriptors the budget was sized from, which the websocket library
  // is told to serve at most (for a budget made from a number of
  // connections, that number).
  uint64_t descriptors() const { return descriptors_; }
  uint64_t open() const { return open_; }

 private:
  ConnectionBudget(uint64_t connections, uint64_t descriptors);

  const uint64_t connections_;
  const uint64_t descriptors_;
  uint64_t open_ = 0;
  bool refusing_ = false;
};

}  // namespace peergate

#endif  // GATEWAY_WEBSOCKET_CONNECTION_BUDGET_H_

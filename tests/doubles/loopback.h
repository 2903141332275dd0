// A listening socket on the loopback address for the network test doubles.
#pragma once

namespace ncw {

// Listens on 127.0.0.1 (on ::1 for AF_INET6) on a port of its own, with the
// receive buffer of accepted sockets set when `receiveBuffer` > 0. The socket,
// or -1; `port` gets its number.
int ListenOnLoopback(int family, int backlog, int& port, int receiveBuffer = 0);

}  // namespace ncw

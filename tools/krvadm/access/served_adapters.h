// Whether the adapter access library serves no adapters because it refused
// what it was to serve.
#pragma once

namespace krvadm {

// True when the adapter access library refused the world or the state it
// was to serve, and so serves no adapters. The simulator tells so through
// its control interface, and has said why on standard error already; the
// maker's library has no such interface and never refuses so.
bool adaptersRefused();

} // namespace krvadm

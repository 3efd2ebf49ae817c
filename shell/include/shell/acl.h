// The access-control table that decides which bridge commands a page may
// call, from which origins, in which windows.
#pragma once

namespace shell {

// Filled in by the bridge; placeholder until it lands.
struct AccessControlTable {};

}  // namespace shell

// Network state of the local machine: whether it is connected and which
// IPv4 addresses it has. Thread-safe; no name service is asked.
#pragma once

#include <string>
#include <vector>

namespace Corvel::OS {

// True when an interface other than loopback is up and has an address.
bool HasNetworkConnection();
// The dotted IPv4 addresses of the machine's interfaces (loopback included);
// false when the system can't list them.
bool GetLocalIPv4Addresses(std::vector<std::string>& out);

} // namespace Corvel::OS

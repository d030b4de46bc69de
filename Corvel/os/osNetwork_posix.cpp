// Network state over the interface list of getifaddrs.
#include "Corvel/os/osNetwork.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace Corvel::OS {

// Both functions take a fresh interface list from getifaddrs, walk it and free it before
// returning, so nothing is cached between calls.
bool HasNetworkConnection()
{
  ifaddrs* pList = nullptr;
  if (getifaddrs(&pList) != 0)
    return false;
  bool bConnected = false;
  for (ifaddrs* p = pList; p && !bConnected; p = p->ifa_next) {
    // An entry may come without an address, so the null test must precede the family test below.
    if (!p->ifa_addr || (p->ifa_flags & IFF_LOOPBACK) || !(p->ifa_flags & IFF_UP) || !(p->ifa_flags & IFF_RUNNING))
      continue;
    bConnected = p->ifa_addr->sa_family == AF_INET || p->ifa_addr->sa_family == AF_INET6;
  }
  freeifaddrs(pList);
  return bConnected;
}

bool GetLocalIPv4Addresses(std::vector<std::string>& out)
{
  // Cleared before the system is asked, so the list is empty on failure too.
  out.clear();
  ifaddrs* pList = nullptr;
  if (getifaddrs(&pList) != 0)
    return false;
  for (ifaddrs* p = pList; p; p = p->ifa_next) {
    // An interface with two IPv4 addresses has two entries and yields two strings.
    if (!p->ifa_addr || p->ifa_addr->sa_family != AF_INET)
      continue;
    char text[INET_ADDRSTRLEN];
    const sockaddr_in* pAddr = reinterpret_cast<const sockaddr_in*>(p->ifa_addr);
    if (inet_ntop(AF_INET, &pAddr->sin_addr, text, sizeof(text)))
      out.push_back(text);
  }
  freeifaddrs(pList);
  return true;
}

} // namespace Corvel::OS

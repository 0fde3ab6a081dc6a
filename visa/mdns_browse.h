// Finding LXI instruments by their DNS-SD announcements over mDNS, through the
// Avahi daemon that Debian desktops run (its client library talks to it over
// D-Bus). No daemon, no D-Bus: nothing is found this way, and that is no error.
#pragma once

#include "deadline.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qvvisa {

// The service types browsed for.
extern const char *const kMdnsServiceTypes[4];

// The VISA resource an IPv4 service of `type` at `address`:`port` stands for:
// "TCPIP0::<address>::inst0::INSTR" for _lxi._tcp and _vxi-11._tcp,
// "TCPIP0::<address>::<port>::SOCKET" for _scpi-raw._tcp,
// "TCPIP0::<address>::hislip0::INSTR" for _hislip._tcp (",<port>" after
// hislip0 when it is not HiSLIP's own 4880); empty for another type.
std::string resourceForService(const std::string &type, const std::string &address, std::uint16_t port);

// Browses the four types and resolves what shows up, until `deadline`.
// Resources of every IPv4 service resolved, each once.
std::vector<std::string> browseMdns(const Deadline &deadline);

} // namespace qvvisa

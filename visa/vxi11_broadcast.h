// Finding VXI-11 instruments by broadcast: one portmapper GETPORT call for the
// VXI-11 core program (version 1, TCP) goes out as a UDP datagram to port 111
// on the broadcast address of every interface that is up, has one and is not
// loopback; every instrument on those networks answers from its own address.
//
//   call  (RFC 5531, RFC 1833): xid, CALL, RPC version 2, program 100000
//         (portmapper), version 2, procedure 3 (GETPORT), AUTH_NONE
//         credentials and verifier, then the mapping asked for: program
//         0x0607AF, version 1, protocol 6 (TCP), port 0.
//   reply xid, REPLY, MSG_ACCEPTED, verifier, SUCCESS, the port (0: the
//         program is not registered there, no instrument).
#pragma once

#include "deadline.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvvisa {

// The datagram of the GETPORT call with transaction id `xid`.
std::string buildVxi11GetPortCall(std::uint32_t xid);

// The VXI-11 core port a reply to call `xid` gives; 0 for a reply to another
// call, a refusal, a malformed datagram or an unregistered program.
std::uint32_t vxi11PortFromReply(std::string_view datagram, std::uint32_t xid);

// Broadcast addresses (dotted IPv4) of the interfaces that are up, are not
// loopback and have one, each once, in the order the system lists them.
std::vector<std::string> broadcastAddresses();

// Sends the call to every broadcast address and collects, until `deadline`,
// the addresses (dotted IPv4) whose portmapper gave a VXI-11 port, each once.
// Nothing to send on (no such interface) ends at once with nothing.
std::vector<std::string> broadcastForVxi11(const Deadline &deadline);

} // namespace qvvisa

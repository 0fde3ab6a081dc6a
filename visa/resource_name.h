// Resource strings in VISA's own syntax, parsed into what a transport needs.
#pragma once

#include "qvvisa.h"

#include <cstdint>
#include <string>

namespace qvvisa {

// VISA resource strings are limited to what fits a 256-byte buffer.
constexpr std::size_t kMaxResourceLength = 255;

enum class ResourceKind { UsbInstr, TcpipInstr, TcpipSocket, TcpipHislip };

struct ResourceName {
    ResourceKind kind = ResourceKind::UsbInstr;
    unsigned board = 0;
    // USB
    std::uint32_t vendorId = 0;
    std::uint32_t productId = 0;
    std::string serial;
    int usbInterface = -1; // -1: not given, any interface matches
    // TCPIP
    std::string host;
    std::string lanDeviceName; // INSTR: "inst0" when not given; HiSLIP: the sub-address "hislip<N>"
    std::uint16_t port = 0;    // SOCKET; HiSLIP (4880 when not given)
};

// Parses `text` (case-insensitive; board number optional; "::INSTR" optional
// where VISA allows it). Returns VI_SUCCESS, VI_ERROR_INV_RSRC_NAME for text
// that is too long or of an unknown form; `why` then says what is wrong.
ViStatus parseResourceName(const std::string &text, ResourceName &out, std::string &why);

// The resource as VISA writes it in full: "USB0::0x3E71::0x0123::100002::INSTR",
// "TCPIP0::host::inst0::INSTR", "TCPIP0::host::5025::SOCKET",
// "TCPIP0::host::hislip0::INSTR" (",port" only when not 4880) (viParseRsrcEx,
// VI_ATTR_RSRC_NAME, and the key of exclusive locks).
std::string expandedName(const ResourceName &name);

// "INSTR" or "SOCKET".
const char *resourceClass(const ResourceName &name);

// VI_INTF_USB or VI_INTF_TCPIP.
ViUInt16 interfaceType(const ResourceName &name);

// True when a USB resource on the bus (`busName`, as its socket is named) is the
// device `wanted` names: ids compared as numbers, the serial without regard to case.
bool sameUsbDevice(const ResourceName &wanted, const ResourceName &onBus);

} // namespace qvvisa

// Resource strings: how the tool tells two of them apart, which ones it never
// asks, and the texts it builds from host names. Pure rules, no device.
#pragma once

#include <wx/string.h>

// Two resource strings name the same device when they are equal after both
// are upper-cased; nothing else is normalised (id notation, board number and
// suffix all count).
bool IsSameResource(const wxString &a, const wxString &b);

// The legacy driver's own resource prefix: such devices are never listed.
bool HasLegacyDriverPrefix(const wxString &resource);

// VISA resources the scan does not identify: raw sockets (they have no
// "*IDN?" handshake of their own), the legacy driver's own resources, and the
// maker's USB product id 0x001B.
bool IsExcludedFromIdentification(const wxString &resource);

// The port a LAN VISA resource itself is served on, besides the SCPI port:
// "TCPIP::host::hislip0[,port]::INSTR" its HiSLIP port (4880 unless given),
// any other "TCPIP::host::<device>::INSTR" the VXI-11 portmapper (111),
// "TCPIP::host::<port>::SOCKET" that port. 0 for every other resource.
unsigned short LanResourcePort(const wxString &resource);

// The VISA resource of a network instrument at a dotted IPv4 address.
wxString VisaInstrResourceForAddress(const wxString &address);

// The list text of a device added by hand, "Network/LAN (host)", and the
// host such a text stands for. Any other resource is returned unchanged by
// ResourceToOpen. A text without "(" gives an empty host; one without the
// closing ")" keeps everything after the "(".
wxString NetworkLanEntryText(const wxString &host);
wxString ResourceToOpen(const wxString &listedResource);

// A reverse lookup that gave no name, or a generic instrument name, is no
// better than the address itself.
bool IsUsableReverseName(const wxString &name);

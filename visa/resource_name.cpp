/*
 * Turns VISA resource strings into ResourceName values and writes them back out in full.
 * parseResourceName checks the length, splits the text at every "::", recognizes the first field
 * as USB or TCPIP with an optional board number, and passes the whole field list to parseUsb or
 * parseTcpip. TCPIP device names that begin with "hislip" go on to parseHislip. Every rejection
 * returns VI_ERROR_INV_RSRC_NAME through invalid, which also fills the caller's reason text.
 * expandedName is the inverse in canonical form, and sameUsbDevice compares a wanted USB name with
 * one found on the bus.
 */
#include "resource_name.h"

#include "hislip_proto.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <strings.h>
#include <vector>

namespace qvvisa {
namespace {

// Keeps empty fields and always returns at least one, so callers may read fields[0] and back()
// without checks. "TCPIP::h::inst0" gives {"TCPIP","h","inst0"}, "USB::::" gives {"USB","",""},
// and a single ':' is not a separator.
std::vector<std::string> splitFields(const std::string &text) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        std::size_t sep = text.find("::", start);
        if (sep == std::string::npos) {
            fields.push_back(text.substr(start));
            return fields;
        }
        fields.push_back(text.substr(start, sep - start));
        start = sep + 2;
    }
}

bool equalsNoCase(const std::string &a, const char *b) { return strcasecmp(a.c_str(), b) == 0; }

// The empty string counts as not a number, so empty fields fail every numeric check that uses
// this.
bool allDigits(const std::string &s) {
    if (s.empty())
        return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// VISA writes USB ids in hexadecimal with "0x" or in decimal; both name the same id.
bool parseUsbId(const std::string &s, std::uint32_t &value) {
    // Requiring a hex digit last rejects a bare "0x" and trailing junk early; the 12-character cap
    // keeps strtoul's input short, and the 0xFFFF test below sets the real range.
    if (s.empty() || s.size() > 12 || !std::isxdigit(static_cast<unsigned char>(s.back())))
        return false;
    // "0x3E71" is read in base 16 as 15985, and "15985" in base 10 gives the same id; a leading
    // zero without x, as in "0123", is still decimal 123, never octal.
    const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    const std::string digits = hex ? s.substr(2) : s;
    for (char c : digits)
        if (hex ? !std::isxdigit(static_cast<unsigned char>(c)) : !std::isdigit(static_cast<unsigned char>(c)))
            return false;
    // strtoul only sets errno on failure, so it is cleared first to tell an overflow from a stale
    // value.
    errno = 0;
    unsigned long v = std::strtoul(digits.c_str(), nullptr, hex ? 16 : 10);
    if (errno != 0 || v > 0xFFFF)
        return false;
    value = static_cast<std::uint32_t>(v);
    return true;
}

// "USB", "usb0", "TCPIP12": the interface type followed by an optional board number.
bool parseInterface(const std::string &field, const char *type, unsigned &board) {
    // The prefix compare ignores case. "usb0" leaves rest "0" and board 0, plain "USB" also gives
    // board 0, and "USBX" fails because "X" is not digits; four digits at most keep atoi from
    // overflowing.
    const std::size_t n = std::char_traits<char>::length(type);
    if (field.size() < n || strncasecmp(field.c_str(), type, n) != 0)
        return false;
    const std::string rest = field.substr(n);
    if (rest.empty()) {
        board = 0;
        return true;
    }
    if (!allDigits(rest) || rest.size() > 4)
        return false;
    board = static_cast<unsigned>(std::atoi(rest.c_str()));
    return true;
}

// Stores the reason and returns the status, so each rejection is a single return.
ViStatus invalid(std::string &why, const std::string &what) {
    why = what;
    return VI_ERROR_INV_RSRC_NAME;
}

// Takes the fields by value, so popping "INSTR" leaves the caller's list alone. The counts include
// the "USB" field: 4 is USB::vendor::product::serial, 5 adds the interface. Fields set before a
// later rejection stay in out.
ViStatus parseUsb(std::vector<std::string> f, ResourceName &out, std::string &why) {
    if (equalsNoCase(f.back(), "INSTR"))
        f.pop_back();
    else if (equalsNoCase(f.back(), "RAW"))
        return invalid(why, "USB RAW resources are not supported");
    if (f.size() != 4 && f.size() != 5)
        return invalid(why, "a USB resource is USB[board]::vendor::product::serial[::interface][::INSTR]");
    out.kind = ResourceKind::UsbInstr;
    if (!parseUsbId(f[1], out.vendorId) || !parseUsbId(f[2], out.productId))
        return invalid(why, "USB vendor and product ids must be numbers up to 0xFFFF");
    if (f[3].empty())
        return invalid(why, "the USB serial number is empty");
    out.serial = f[3];
    if (f.size() == 5) {
        // One to three decimal digits give 0 to 999, never negative, so a given interface stays
        // distinct from -1, which means none was given.
        if (!allDigits(f[4]) || f[4].size() > 3)
            return invalid(why, "the USB interface number must be a small decimal number");
        out.usbInterface = std::atoi(f[4].c_str());
    }
    return VI_SUCCESS;
}

// "hislip<N>[,port]": the HiSLIP server's sub-address and its port (`device`
// is a copy: it may be the field this fills in).
ViStatus parseHislip(std::string device, ResourceName &out, std::string &why) {
    const std::size_t comma = device.find(',');
    // Skips the six letters "hislip" that the caller matched without regard to case.
    // "hislip0,4881" gives number "0" and port 4881; a bare "hislip" gives an empty number and is
    // rejected.
    const std::string number = device.substr(6, comma == std::string::npos ? std::string::npos : comma - 6);
    if (!allDigits(number) || number.size() > 4)
        return invalid(why, "a HiSLIP sub-address is hislip followed by a number (hislip0)");
    out.kind = ResourceKind::TcpipHislip;
    // Rebuilt in lower case, so "HISLIP0" is stored as "hislip0".
    out.lanDeviceName = "hislip" + number;
    out.port = hislip::kDefaultPort;
    if (comma != std::string::npos) {
        const std::string portText = device.substr(comma + 1);
        // Non-digit, empty or over-long text maps to 0, so ",abc", "," and ",0" all meet the same
        // range check.
        unsigned long port = allDigits(portText) && portText.size() <= 5 ? std::strtoul(portText.c_str(), nullptr, 10) : 0;
        if (port == 0 || port > 65535)
            return invalid(why, "the HiSLIP port after \",\" must be a number from 1 to 65535");
        out.port = static_cast<std::uint16_t>(port);
    }
    return VI_SUCCESS;
}

// The SOCKET form needs exactly four fields and is matched before INSTR is stripped, so
// "TCPIP::h::5025::SOCKET::INSTR" falls to the INSTR branch and is rejected there for its field
// count.
ViStatus parseTcpip(std::vector<std::string> f, ResourceName &out, std::string &why) {
    if (f.size() == 4 && equalsNoCase(f[3], "SOCKET")) {
        out.kind = ResourceKind::TcpipSocket;
        out.host = f[1];
        unsigned long port = allDigits(f[2]) && f[2].size() <= 5 ? std::strtoul(f[2].c_str(), nullptr, 10) : 0;
        if (port == 0 || port > 65535)
            return invalid(why, "a SOCKET resource needs a port number from 1 to 65535");
        out.port = static_cast<std::uint16_t>(port);
    } else {
        if (equalsNoCase(f.back(), "INSTR"))
            f.pop_back();
        if (f.size() != 2 && f.size() != 3)
            return invalid(why, "a TCPIP resource is TCPIP[board]::host[::device][::INSTR] "
                                "or TCPIP[board]::host::port::SOCKET");
        out.kind = ResourceKind::TcpipInstr;
        out.host = f[1];
        // "TCPIP0::host" has two fields and gets the device "inst0"; a trailing empty device, as
        // in "TCPIP::h::", is rejected just below.
        out.lanDeviceName = f.size() == 3 ? f[2] : "inst0";
        if (out.lanDeviceName.empty())
            return invalid(why, "the LAN device name is empty");
        if (strncasecmp(out.lanDeviceName.c_str(), "hislip", 6) == 0) {
            const ViStatus status = parseHislip(out.lanDeviceName, out, why);
            if (status != VI_SUCCESS)
                return status;
        }
    }
    // Applies to both forms; beyond empty, blank and control characters, the host text is not
    // checked here.
    if (out.host.empty())
        return invalid(why, "the host is empty");
    for (char c : out.host)
        if (std::isspace(static_cast<unsigned char>(c)) || std::iscntrl(static_cast<unsigned char>(c)))
            return invalid(why, "the host name holds a blank or a control character");
    return VI_SUCCESS;
}

} // namespace

// Resets out first, so values from an earlier parse never leak into this one. The length check
// comes before the empty check, and fields[0] always exists because splitFields returns at least
// one field.
ViStatus parseResourceName(const std::string &text, ResourceName &out, std::string &why) {
    out = ResourceName{};
    if (text.size() > kMaxResourceLength)
        return invalid(why, "longer than " + std::to_string(kMaxResourceLength) + " characters");
    if (text.empty())
        return invalid(why, "empty resource string");
    std::vector<std::string> fields = splitFields(text);
    if (parseInterface(fields[0], "USB", out.board))
        return parseUsb(fields, out, why);
    if (parseInterface(fields[0], "TCPIP", out.board))
        return parseTcpip(fields, out, why);
    return invalid(why, "unknown resource form (this library serves USB and TCPIP resources)");
}

bool sameUsbDevice(const ResourceName &wanted, const ResourceName &onBus) {
    if (wanted.kind != ResourceKind::UsbInstr || onBus.kind != ResourceKind::UsbInstr)
        return false;
    if (wanted.vendorId != onBus.vendorId || wanted.productId != onBus.productId)
        return false;
    if (strcasecmp(wanted.serial.c_str(), onBus.serial.c_str()) != 0)
        return false;
    // The board number only says which controller; on the simulated bus there is one.
    const int busInterface = onBus.usbInterface < 0 ? 0 : onBus.usbInterface;
    return wanted.usbInterface < 0 || wanted.usbInterface == busInterface;
}

// The board is always written and ids are always "0x" plus four upper-case hex digits, so
// "usb::15985::291::x" expands to "USB0::0x3E71::0x0123::x::INSTR" and "TCPIP::h" to
// "TCPIP0::h::inst0::INSTR".
std::string expandedName(const ResourceName &name) {
    const std::string board = std::to_string(name.board);
    switch (name.kind) {
    case ResourceKind::UsbInstr: {
        char ids[32];
        std::snprintf(ids, sizeof ids, "0x%04X::0x%04X::", static_cast<unsigned>(name.vendorId),
                      static_cast<unsigned>(name.productId));
        return "USB" + board + "::" + ids + name.serial +
               (name.usbInterface >= 0 ? "::" + std::to_string(name.usbInterface) : "") + "::INSTR";
    }
    case ResourceKind::TcpipInstr: return "TCPIP" + board + "::" + name.host + "::" + name.lanDeviceName + "::INSTR";
    case ResourceKind::TcpipSocket:
        return "TCPIP" + board + "::" + name.host + "::" + std::to_string(name.port) + "::SOCKET";
    case ResourceKind::TcpipHislip:
        return "TCPIP" + board + "::" + name.host + "::" + name.lanDeviceName +
               (name.port != hislip::kDefaultPort ? "," + std::to_string(name.port) : "") + "::INSTR";
    }
    // Reached only for a kind value outside the enumerators.
    return {};
}

const char *resourceClass(const ResourceName &name) {
    // HiSLIP resources count as INSTR, like the other non-socket kinds.
    return name.kind == ResourceKind::TcpipSocket ? "SOCKET" : "INSTR";
}

ViUInt16 interfaceType(const ResourceName &name) {
    return name.kind == ResourceKind::UsbInstr ? VI_INTF_USB : VI_INTF_TCPIP;
}

} // namespace qvvisa

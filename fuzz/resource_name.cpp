// The VISA library's resource-string parser.
// Input: the resource string. Checks: a refusal says why; what is accepted
// keeps the library's limits; the full name the library writes for it parses
// back to the same resource; letter case changes nothing but the names; a
// USB resource is the same device as itself.
#include "check.h"

#include "resource_name.h"

#include <cctype>
#include <cstdint>
#include <string>

using qvvisa::ResourceKind;
using qvvisa::ResourceName;

namespace {

bool SameNumbers(const ResourceName &a, const ResourceName &b)
{
    return a.kind == b.kind && a.board == b.board && a.vendorId == b.vendorId && a.productId == b.productId &&
           a.usbInterface == b.usbInterface && a.port == b.port;
}

bool Same(const ResourceName &a, const ResourceName &b)
{
    return SameNumbers(a, b) && a.serial == b.serial && a.host == b.host && a.lanDeviceName == b.lanDeviceName;
}

// A name that starts or ends with ':' runs into the "::" next to it in the
// written form; the parser cannot tell such a name from its separator.
bool EdgeColon(const std::string &name)
{
    return !name.empty() && (name.front() == ':' || name.back() == ':');
}

void CheckAccepted(const std::string &text, const ResourceName &r)
{
    FUZZ_CHECK(text.size() <= qvvisa::kMaxResourceLength);
    switch (r.kind) {
    case ResourceKind::UsbInstr:
        FUZZ_CHECK(r.vendorId <= 0xFFFF && r.productId <= 0xFFFF);
        FUZZ_CHECK(!r.serial.empty() && r.serial.find("::") == std::string::npos);
        FUZZ_CHECK(r.usbInterface >= -1 && r.usbInterface <= 999);
        FUZZ_CHECK(qvvisa::sameUsbDevice(r, r));
        break;
    case ResourceKind::TcpipHislip:
        FUZZ_CHECK(r.lanDeviceName.compare(0, 6, "hislip") == 0 && r.port >= 1);
        [[fallthrough]];
    case ResourceKind::TcpipInstr:
        FUZZ_CHECK(!r.lanDeviceName.empty());
        [[fallthrough]];
    case ResourceKind::TcpipSocket:
        FUZZ_CHECK(!r.host.empty() && r.host.find("::") == std::string::npos);
        for (char c : r.host)
            FUZZ_CHECK(!std::isspace(static_cast<unsigned char>(c)) && !std::iscntrl(static_cast<unsigned char>(c)));
        FUZZ_CHECK(r.kind != ResourceKind::TcpipSocket || r.port >= 1);
        FUZZ_CHECK(!qvvisa::sameUsbDevice(r, r));
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    ResourceName parsed;
    std::string why;
    const ViStatus status = qvvisa::parseResourceName(text, parsed, why);
    if (status != VI_SUCCESS) {
        FUZZ_CHECK(status == VI_ERROR_INV_RSRC_NAME);
        FUZZ_CHECK(!why.empty());
    } else {
        CheckAccepted(text, parsed);
    }

    std::string upper = text;
    for (char &c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ResourceName parsedUpper;
    std::string whyUpper;
    FUZZ_CHECK(qvvisa::parseResourceName(upper, parsedUpper, whyUpper) == status);
    if (status != VI_SUCCESS)
        return 0;
    FUZZ_CHECK(SameNumbers(parsed, parsedUpper));

    if (EdgeColon(parsed.serial) || EdgeColon(parsed.host) || EdgeColon(parsed.lanDeviceName))
        return 0;
    const std::string canonical = qvvisa::expandedName(parsed);
    ResourceName again;
    if (canonical.size() > qvvisa::kMaxResourceLength)
        return 0; // "0x" ids, board and "::INSTR" may make the written form longer
    FUZZ_CHECK(qvvisa::parseResourceName(canonical, again, why) == VI_SUCCESS);
    FUZZ_CHECK(Same(parsed, again));
    return 0;
}

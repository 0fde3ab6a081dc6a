// viGetAttribute and viSetAttribute, and the event calls a VISA client makes
// on open and close. Every attribute is written at its standard width: callers
// pass a variable of the attribute's own type.
#include "qvvisa.h"
#include "sessions.h"

#include <cstring>
#include <string>

using namespace qvvisa;

namespace {

// Who made this build of the library: the lab's build names the lab.
#ifndef QVVISA_MANUFACTURER
#define QVVISA_MANUFACTURER "Tindra"
#endif
constexpr const char *kManufacturer = QVVISA_MANUFACTURER;
constexpr ViUInt16 kManufacturerId = 0x3E71;
// VISA 5.8 (the version of the standard the signatures follow) and ours.
constexpr ViUInt32 kSpecVersion = 0x00500800;
constexpr ViUInt32 kImplVersion = 0x00100000;

template <class T> ViStatus put(void *out, T value) {
    std::memcpy(out, &value, sizeof value);
    return VI_SUCCESS;
}

ViStatus putText(void *out, const std::string &text) {
    char *dest = static_cast<char *>(out);
    const std::size_t n = std::min<std::size_t>(text.size(), VI_FIND_BUFLEN - 1);
    std::memcpy(dest, text.data(), n);
    dest[n] = '\0';
    return VI_SUCCESS;
}

ViStatus getManagerAttribute(ViAttr attr, void *out) {
    switch (attr) {
    case VI_ATTR_RSRC_MANF_NAME: return putText(out, kManufacturer);
    case VI_ATTR_RSRC_MANF_ID: return put<ViUInt16>(out, kManufacturerId);
    case VI_ATTR_RSRC_IMPL_VERSION: return put<ViUInt32>(out, kImplVersion);
    case VI_ATTR_RSRC_SPEC_VERSION: return put<ViUInt32>(out, kSpecVersion);
    case VI_ATTR_RSRC_NAME: return putText(out, "");
    case VI_ATTR_RSRC_LOCK_STATE: return put<ViUInt32>(out, VI_NO_LOCK);
    case VI_ATTR_TMO_VALUE: return put<ViUInt32>(out, kDefaultTimeoutMs);
    case VI_ATTR_MAX_QUEUE_LENGTH: return put<ViUInt32>(out, 50);
    default: return VI_ERROR_NSUP_ATTR;
    }
}

ViStatus getInstrumentAttribute(const Instrument &s, ViAttr attr, void *out) {
    const ResourceName &n = s.name;
    const bool usb = n.kind == ResourceKind::UsbInstr;
    const bool tcpip = !usb;
    switch (attr) {
    case VI_ATTR_TMO_VALUE: return put<ViUInt32>(out, s.timeoutMs);
    case VI_ATTR_TERMCHAR: return put<ViByte>(out, s.read.termChar);
    case VI_ATTR_TERMCHAR_EN: return put<ViUInt16>(out, s.read.termCharEnabled ? VI_TRUE : VI_FALSE);
    case VI_ATTR_SEND_END_EN: return put<ViUInt16>(out, s.sendEnd ? VI_TRUE : VI_FALSE);
    case VI_ATTR_SUPPRESS_END_EN: return put<ViUInt16>(out, VI_FALSE);
    case VI_ATTR_IO_PROT: return put<ViUInt16>(out, s.ioProtocol);
    case VI_ATTR_RSRC_NAME: return putText(out, expandedName(n));
    case VI_ATTR_RSRC_CLASS: return putText(out, resourceClass(n));
    case VI_ATTR_INTF_TYPE: return put<ViUInt16>(out, interfaceType(n));
    case VI_ATTR_INTF_NUM: return put<ViUInt16>(out, static_cast<ViUInt16>(n.board));
    case VI_ATTR_RSRC_LOCK_STATE: return put<ViUInt32>(out, s.lockDepth > 0 ? VI_EXCLUSIVE_LOCK : VI_NO_LOCK);
    case VI_ATTR_MAX_QUEUE_LENGTH: return put<ViUInt32>(out, 50);
    case VI_ATTR_RSRC_MANF_NAME:
    case VI_ATTR_RSRC_MANF_ID:
    case VI_ATTR_RSRC_IMPL_VERSION:
    case VI_ATTR_RSRC_SPEC_VERSION: return getManagerAttribute(attr, out);
    default: break;
    }
    if (usb) {
        switch (attr) {
        case VI_ATTR_MANF_ID: return put<ViUInt16>(out, static_cast<ViUInt16>(n.vendorId));
        case VI_ATTR_MODEL_CODE: return put<ViUInt16>(out, static_cast<ViUInt16>(n.productId));
        case VI_ATTR_USB_SERIAL_NUM: return putText(out, n.serial);
        case VI_ATTR_USB_INTFC_NUM: return put<ViInt16>(out, static_cast<ViInt16>(n.usbInterface < 0 ? 0 : n.usbInterface));
        default: return VI_ERROR_NSUP_ATTR;
        }
    }
    if (tcpip) {
        switch (attr) {
        case VI_ATTR_TCPIP_ADDR:
        case VI_ATTR_TCPIP_HOSTNAME: return putText(out, n.host);
        case VI_ATTR_TCPIP_DEVICE_NAME:
            if (n.kind == ResourceKind::TcpipInstr || n.kind == ResourceKind::TcpipHislip)
                return putText(out, n.lanDeviceName);
            break;
        case VI_ATTR_TCPIP_PORT:
            if (n.kind == ResourceKind::TcpipSocket || n.kind == ResourceKind::TcpipHislip)
                return put<ViUInt16>(out, n.port);
            break;
        case VI_ATTR_TCPIP_NODELAY: return put<ViUInt16>(out, VI_TRUE);
        case VI_ATTR_TCPIP_KEEPALIVE: return put<ViUInt16>(out, VI_FALSE);
        default: break;
        }
    }
    return VI_ERROR_NSUP_ATTR;
}

bool isBoolean(ViAttrState value) { return value == VI_TRUE || value == VI_FALSE; }

ViStatus setInstrumentAttribute(Instrument &s, ViAttr attr, ViAttrState value) {
    switch (attr) {
    case VI_ATTR_TMO_VALUE: s.timeoutMs = static_cast<ViUInt32>(value & 0xFFFFFFFFu); return VI_SUCCESS;
    case VI_ATTR_TERMCHAR:
        if (value > 0xFF)
            return VI_ERROR_NSUP_ATTR_STATE;
        s.read.termChar = static_cast<unsigned char>(value);
        return VI_SUCCESS;
    case VI_ATTR_TERMCHAR_EN:
        if (!isBoolean(value))
            return VI_ERROR_NSUP_ATTR_STATE;
        s.read.termCharEnabled = value == VI_TRUE;
        return VI_SUCCESS;
    case VI_ATTR_SEND_END_EN:
        if (!isBoolean(value))
            return VI_ERROR_NSUP_ATTR_STATE;
        s.sendEnd = value == VI_TRUE;
        return VI_SUCCESS;
    case VI_ATTR_SUPPRESS_END_EN:
        return value == VI_FALSE ? VI_SUCCESS : VI_ERROR_NSUP_ATTR_STATE;
    case VI_ATTR_IO_PROT:
        if (value != VI_PROT_NORMAL && value != VI_PROT_4882_STRS)
            return VI_ERROR_NSUP_ATTR_STATE;
        s.ioProtocol = static_cast<ViUInt16>(value);
        return VI_SUCCESS;
    case VI_ATTR_TCPIP_NODELAY:
        return s.name.kind != ResourceKind::UsbInstr && value == VI_TRUE ? VI_SUCCESS : VI_ERROR_NSUP_ATTR_STATE;
    default: {
        // Read-only attributes this library knows give VI_ERROR_ATTR_READONLY.
        ViByte scratch[VI_FIND_BUFLEN];
        return getInstrumentAttribute(s, attr, scratch) == VI_SUCCESS ? VI_ERROR_ATTR_READONLY : VI_ERROR_NSUP_ATTR;
    }
    }
}

} // namespace

extern "C" {

ViStatus viGetAttribute(ViObject vi, ViAttr attrName, void *attrValue) {
    auto object = lookupObject(vi);
    if (!object)
        return VI_ERROR_INV_OBJECT;
    if (!attrValue)
        return VI_ERROR_INV_PARAMETER;
    if (auto session = std::dynamic_pointer_cast<Instrument>(object)) {
        std::lock_guard<std::mutex> lock(session->mutex);
        return getInstrumentAttribute(*session, attrName, attrValue);
    }
    if (std::dynamic_pointer_cast<ResourceManager>(object))
        return getManagerAttribute(attrName, attrValue);
    return VI_ERROR_NSUP_ATTR;
}

ViStatus viSetAttribute(ViObject vi, ViAttr attrName, ViAttrState attrValue) {
    auto object = lookupObject(vi);
    if (!object)
        return VI_ERROR_INV_OBJECT;
    auto session = std::dynamic_pointer_cast<Instrument>(object);
    if (!session)
        return VI_ERROR_NSUP_ATTR;
    std::lock_guard<std::mutex> lock(session->mutex);
    return setInstrumentAttribute(*session, attrName, attrValue);
}

// No events are supported; a client that switches them off on close is told
// they already are.
ViStatus viEnableEvent(ViSession vi, ViEventType, ViUInt16, ViUInt32) {
    return lookup<Instrument>(vi) ? VI_ERROR_NSUP_OPER : VI_ERROR_INV_OBJECT;
}

ViStatus viDisableEvent(ViSession vi, ViEventType, ViUInt16) {
    return lookupObject(vi) ? VI_SUCCESS_EVENT_DIS : VI_ERROR_INV_OBJECT;
}

ViStatus viDiscardEvents(ViSession vi, ViEventType, ViUInt16) {
    return lookupObject(vi) ? VI_SUCCESS_QUEUE_EMPTY : VI_ERROR_INV_OBJECT;
}

} // extern "C"

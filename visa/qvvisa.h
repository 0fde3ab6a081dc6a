// Our VISA library (libtindra-visa.so, and the lab's libQvVisa.so): types,
// status codes and functions with the standard VISA C signatures, as far as
// this library implements them. Declared here on our own; a program that uses
// the library loads it at run time and looks the functions up by name.
#pragma once

#include <cstdint>

extern "C" {

// Fixed-width types, so each Vi type keeps its size whatever widths the compiler gives int and
// long.
typedef std::uint32_t ViUInt32;
typedef std::int32_t ViInt32;
typedef std::uint16_t ViUInt16;
typedef std::int16_t ViInt16;
typedef std::uint64_t ViUInt64;
typedef unsigned char ViByte;
typedef char ViChar;

// ViStatus is signed, so every error code below, with its top bit set, is negative. Completion and
// warning codes are positive, and 0 is plain success.
typedef ViInt32 ViStatus;
// Sessions and find lists are 32-bit handles, not pointers, so they can cross the C interface by
// value.
typedef ViUInt32 ViObject;
typedef ViObject ViSession;
typedef ViObject ViFindList;
typedef ViUInt32 ViAttr;
typedef ViUInt32 ViAccessMode;
typedef ViUInt32 ViEventType;
// 64 bits on 64-bit platforms, as the VISA standard has it since version 5; a
// caller that passes a 32-bit value is still served because every attribute
// this library knows is a 32-bit one and only the low half is used.
typedef ViUInt64 ViAttrState;

// The pointer types serve as out-parameters, for example the session that viOpenDefaultRM fills.
typedef ViSession *ViPSession;
typedef ViFindList *ViPFindList;
typedef ViUInt32 *ViPUInt32;
typedef ViUInt16 *ViPUInt16;
typedef ViByte *ViPBuf;
typedef const ViByte *ViConstBuf;
typedef const ViChar *ViConstString;
typedef ViConstString ViConstRsrc;

#define VI_NULL 0
#define VI_TRUE 1
#define VI_FALSE 0
// The desc buffers handed to viFindRsrc and viFindNext must hold this many characters.
#define VI_FIND_BUFLEN 256
// Timeouts are in milliseconds. 0 means do not wait, and VI_TMO_INFINITE is the largest ViUInt32,
// so no finite timeout equals it.
#define VI_TMO_IMMEDIATE 0u
#define VI_TMO_INFINITE 0xFFFFFFFFu
// Lock types passed as viLock's lockType, plus VI_LOAD_CONFIG as an access mode for viOpen.
#define VI_NO_LOCK 0u
#define VI_EXCLUSIVE_LOCK 1u
#define VI_SHARED_LOCK 2u
#define VI_LOAD_CONFIG 4u
// Interface type values, the kind viParseRsrc returns through intfType.
#define VI_INTF_TCPIP 6
#define VI_INTF_USB 7
// Values for VI_ATTR_IO_PROT.
#define VI_PROT_NORMAL 1
#define VI_PROT_4882_STRS 4

// Completion codes.
#define VI_SUCCESS ((ViStatus)0)
// Success variants and warnings are all positive, so a caller's test of status >= VI_SUCCESS
// accepts every one of them.
#define VI_SUCCESS_TERM_CHAR ((ViStatus)0x3FFF0005)
#define VI_SUCCESS_MAX_CNT ((ViStatus)0x3FFF0006)
#define VI_SUCCESS_EVENT_DIS ((ViStatus)0x3FFF0003)
#define VI_SUCCESS_QUEUE_EMPTY ((ViStatus)0x3FFF0004)
#define VI_SUCCESS_NESTED_EXCLUSIVE ((ViStatus)0x3FFF009A)
#define VI_SUCCESS_NESTED_SHARED ((ViStatus)0x3FFF0099)
#define VI_WARN_NULL_OBJECT ((ViStatus)0x3FFF0082)
#define VI_WARN_UNKNOWN_STATUS ((ViStatus)0x3FFF0085)

// Error codes.
#define VI_ERROR_SYSTEM_ERROR ((ViStatus)0xBFFF0000)
// Every error code shares the 0xBFFF upper half, which makes it negative as a ViInt32.
#define VI_ERROR_INV_OBJECT ((ViStatus)0xBFFF000E)
#define VI_ERROR_RSRC_LOCKED ((ViStatus)0xBFFF000F)
#define VI_ERROR_INV_EXPR ((ViStatus)0xBFFF0010)
#define VI_ERROR_RSRC_NFOUND ((ViStatus)0xBFFF0011)
#define VI_ERROR_INV_RSRC_NAME ((ViStatus)0xBFFF0012)
#define VI_ERROR_INV_ACC_MODE ((ViStatus)0xBFFF0013)
#define VI_ERROR_TMO ((ViStatus)0xBFFF0015)
#define VI_ERROR_NSUP_ATTR ((ViStatus)0xBFFF001D)
#define VI_ERROR_NSUP_ATTR_STATE ((ViStatus)0xBFFF001E)
#define VI_ERROR_ATTR_READONLY ((ViStatus)0xBFFF001F)
#define VI_ERROR_INV_LOCK_TYPE ((ViStatus)0xBFFF0020)
#define VI_ERROR_ALLOC ((ViStatus)0xBFFF003C)
#define VI_ERROR_IO ((ViStatus)0xBFFF003E)
#define VI_ERROR_NSUP_OPER ((ViStatus)0xBFFF0067)
#define VI_ERROR_USER_BUF ((ViStatus)0xBFFF0071)
#define VI_ERROR_RSRC_BUSY ((ViStatus)0xBFFF0072)
#define VI_ERROR_INV_PARAMETER ((ViStatus)0xBFFF0078)
#define VI_ERROR_SESN_NLOCKED ((ViStatus)0xBFFF009C)
#define VI_ERROR_CONN_LOST ((ViStatus)0xBFFF00A6)
#define VI_ERROR_NPERMISSION ((ViStatus)0xBFFF00A8)

// Attributes.
#define VI_ATTR_RSRC_CLASS ((ViAttr)0xBFFF0001)
#define VI_ATTR_RSRC_NAME ((ViAttr)0xBFFF0002)
#define VI_ATTR_RSRC_IMPL_VERSION ((ViAttr)0x3FFF0003)
#define VI_ATTR_RSRC_LOCK_STATE ((ViAttr)0x3FFF0004)
#define VI_ATTR_MAX_QUEUE_LENGTH ((ViAttr)0x3FFF0005)
#define VI_ATTR_SEND_END_EN ((ViAttr)0x3FFF0016)
#define VI_ATTR_TERMCHAR ((ViAttr)0x3FFF0018)
// The session's I/O timeout in milliseconds, with the same special values as VI_TMO_IMMEDIATE and
// VI_TMO_INFINITE.
#define VI_ATTR_TMO_VALUE ((ViAttr)0x3FFF001A)
#define VI_ATTR_IO_PROT ((ViAttr)0x3FFF001C)
#define VI_ATTR_SUPPRESS_END_EN ((ViAttr)0x3FFF0036)
#define VI_ATTR_TERMCHAR_EN ((ViAttr)0x3FFF0038)
#define VI_ATTR_MANF_ID ((ViAttr)0x3FFF00D9)
#define VI_ATTR_MODEL_CODE ((ViAttr)0x3FFF00DF)
#define VI_ATTR_RSRC_SPEC_VERSION ((ViAttr)0x3FFF0170)
#define VI_ATTR_INTF_TYPE ((ViAttr)0x3FFF0171)
#define VI_ATTR_RSRC_MANF_NAME ((ViAttr)0xBFFF0174)
#define VI_ATTR_RSRC_MANF_ID ((ViAttr)0x3FFF0175)
#define VI_ATTR_INTF_NUM ((ViAttr)0x3FFF0176)
#define VI_ATTR_TCPIP_ADDR ((ViAttr)0xBFFF0195)
#define VI_ATTR_TCPIP_HOSTNAME ((ViAttr)0xBFFF0196)
#define VI_ATTR_TCPIP_PORT ((ViAttr)0x3FFF0197)
#define VI_ATTR_TCPIP_DEVICE_NAME ((ViAttr)0xBFFF0199)
#define VI_ATTR_TCPIP_NODELAY ((ViAttr)0x3FFF019A)
#define VI_ATTR_TCPIP_KEEPALIVE ((ViAttr)0x3FFF019B)
#define VI_ATTR_USB_SERIAL_NUM ((ViAttr)0xBFFF01A0)
#define VI_ATTR_USB_INTFC_NUM ((ViAttr)0x3FFF01A1)

// Puts each function in the shared object's dynamic symbol table, so a program can look it up by
// name even if the rest is built hidden.
#define QVVISA_EXPORT __attribute__((visibility("default")))

// Each function returns a ViStatus, and results come back only through pointer arguments.
QVVISA_EXPORT ViStatus viOpenDefaultRM(ViPSession vi);
QVVISA_EXPORT ViStatus viFindRsrc(ViSession sesn, ViConstString expr, ViPFindList vi,
                                  ViPUInt32 retCnt, ViChar desc[]);
QVVISA_EXPORT ViStatus viFindNext(ViFindList vi, ViChar desc[]);
QVVISA_EXPORT ViStatus viOpen(ViSession sesn, ViConstRsrc name, ViAccessMode mode,
                              ViUInt32 timeout, ViPSession vi);
QVVISA_EXPORT ViStatus viClose(ViObject vi);
QVVISA_EXPORT ViStatus viRead(ViSession vi, ViPBuf buf, ViUInt32 cnt, ViPUInt32 retCnt);
QVVISA_EXPORT ViStatus viWrite(ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViPUInt32 retCnt);
// The value is passed by value as a ViAttrState; only its low 32 bits matter here.
QVVISA_EXPORT ViStatus viSetAttribute(ViObject vi, ViAttr attrName, ViAttrState attrValue);
// attrValue must point to storage of the attribute's own type, for example a ViUInt32 or a
// character buffer.
QVVISA_EXPORT ViStatus viGetAttribute(ViObject vi, ViAttr attrName, void *attrValue);
QVVISA_EXPORT ViStatus viReadSTB(ViSession vi, ViPUInt16 status);
QVVISA_EXPORT ViStatus viClear(ViSession vi);
QVVISA_EXPORT ViStatus viStatusDesc(ViObject vi, ViStatus status, ViChar desc[]);
QVVISA_EXPORT ViStatus viParseRsrc(ViSession rmSesn, ViConstRsrc rsrcName, ViUInt16 *intfType,
                                   ViUInt16 *intfNum);
QVVISA_EXPORT ViStatus viParseRsrcEx(ViSession rmSesn, ViConstRsrc rsrcName, ViUInt16 *intfType,
                                     ViUInt16 *intfNum, ViChar rsrcClass[], ViChar expandedUnaliasedName[],
                                     ViChar aliasIfExists[]);
QVVISA_EXPORT ViStatus viLock(ViSession vi, ViAccessMode lockType, ViUInt32 timeout, ViConstString requestedKey,
                              ViChar accessKey[]);
QVVISA_EXPORT ViStatus viUnlock(ViSession vi);
QVVISA_EXPORT ViStatus viEnableEvent(ViSession vi, ViEventType eventType, ViUInt16 mechanism, ViUInt32 context);
QVVISA_EXPORT ViStatus viDisableEvent(ViSession vi, ViEventType eventType, ViUInt16 mechanism);
QVVISA_EXPORT ViStatus viDiscardEvents(ViSession vi, ViEventType eventType, ViUInt16 mechanism);

} // extern "C"

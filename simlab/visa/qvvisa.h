// QvVisa: the VISA library of the simulated lab.
//
// Types, status codes and functions with the standard VISA C signatures, as far
// as this library implements them. Declared here on our own; a program that uses
// the library loads it at run time and looks the functions up by name.
#pragma once

#include <cstdint>

extern "C" {

typedef std::uint32_t ViUInt32;
typedef std::int32_t ViInt32;
typedef std::uint16_t ViUInt16;
typedef std::uint64_t ViUInt64;
typedef unsigned char ViByte;
typedef char ViChar;

typedef ViInt32 ViStatus;
typedef ViUInt32 ViObject;
typedef ViObject ViSession;
typedef ViObject ViFindList;
typedef ViUInt32 ViAttr;
typedef ViUInt32 ViAccessMode;
// 64 bits on 64-bit platforms, as the VISA standard has it since version 5; a
// caller that passes a 32-bit value is still served because every attribute
// this library knows is a 32-bit one and only the low half is used.
typedef ViUInt64 ViAttrState;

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
#define VI_FIND_BUFLEN 256
#define VI_TMO_IMMEDIATE 0u
#define VI_TMO_INFINITE 0xFFFFFFFFu

// Completion codes.
#define VI_SUCCESS ((ViStatus)0)
#define VI_SUCCESS_TERM_CHAR ((ViStatus)0x3FFF0005)
#define VI_SUCCESS_MAX_CNT ((ViStatus)0x3FFF0006)
#define VI_WARN_NULL_OBJECT ((ViStatus)0x3FFF0082)
#define VI_WARN_UNKNOWN_STATUS ((ViStatus)0x3FFF0085)

// Error codes.
#define VI_ERROR_SYSTEM_ERROR ((ViStatus)0xBFFF0000)
#define VI_ERROR_INV_OBJECT ((ViStatus)0xBFFF000E)
#define VI_ERROR_INV_EXPR ((ViStatus)0xBFFF0010)
#define VI_ERROR_RSRC_NFOUND ((ViStatus)0xBFFF0011)
#define VI_ERROR_INV_RSRC_NAME ((ViStatus)0xBFFF0012)
#define VI_ERROR_INV_ACC_MODE ((ViStatus)0xBFFF0013)
#define VI_ERROR_TMO ((ViStatus)0xBFFF0015)
#define VI_ERROR_NSUP_ATTR ((ViStatus)0xBFFF001D)
#define VI_ERROR_NSUP_ATTR_STATE ((ViStatus)0xBFFF001E)
#define VI_ERROR_ALLOC ((ViStatus)0xBFFF003C)
#define VI_ERROR_IO ((ViStatus)0xBFFF003E)
#define VI_ERROR_NSUP_OPER ((ViStatus)0xBFFF0067)
#define VI_ERROR_USER_BUF ((ViStatus)0xBFFF0071)
#define VI_ERROR_RSRC_BUSY ((ViStatus)0xBFFF0072)
#define VI_ERROR_INV_PARAMETER ((ViStatus)0xBFFF0078)
#define VI_ERROR_CONN_LOST ((ViStatus)0xBFFF00A6)

// Attributes.
#define VI_ATTR_TMO_VALUE ((ViAttr)0x3FFF001A)

#define QVVISA_EXPORT __attribute__((visibility("default")))

QVVISA_EXPORT ViStatus viOpenDefaultRM(ViPSession vi);
QVVISA_EXPORT ViStatus viFindRsrc(ViSession sesn, ViConstString expr, ViPFindList vi,
                                  ViPUInt32 retCnt, ViChar desc[]);
QVVISA_EXPORT ViStatus viFindNext(ViFindList vi, ViChar desc[]);
QVVISA_EXPORT ViStatus viOpen(ViSession sesn, ViConstRsrc name, ViAccessMode mode,
                              ViUInt32 timeout, ViPSession vi);
QVVISA_EXPORT ViStatus viClose(ViObject vi);
QVVISA_EXPORT ViStatus viRead(ViSession vi, ViPBuf buf, ViUInt32 cnt, ViPUInt32 retCnt);
QVVISA_EXPORT ViStatus viWrite(ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViPUInt32 retCnt);
QVVISA_EXPORT ViStatus viSetAttribute(ViObject vi, ViAttr attrName, ViAttrState attrValue);
QVVISA_EXPORT ViStatus viGetAttribute(ViObject vi, ViAttr attrName, void *attrValue);
QVVISA_EXPORT ViStatus viReadSTB(ViSession vi, ViPUInt16 status);
QVVISA_EXPORT ViStatus viClear(ViSession vi);
QVVISA_EXPORT ViStatus viStatusDesc(ViObject vi, ViStatus status, ViChar desc[]);

} // extern "C"

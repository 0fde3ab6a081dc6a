// Fails the build when a function type the tool casts to differs from the
// driver library's own public header: a wrong width would pass the compiler
// at every call site (the functions are looked up by name) and break at run time.
#include "io/visadefs.h"
#include "io/xladefs.h"

#include "qvtsalib.h"
#include "qvvisa.h"

#include <type_traits>

// decltype(&theirs) is the pointer type of the header's own declaration, so std::is_same_v demands
// the same return type and the same parameter types in the same order; the failure text stringizes
// the name, for example "viOpen differs".
#define SAME_TYPE(ours, theirs) static_assert(std::is_same_v<ours, decltype(&theirs)>, #theirs " differs")

// The VISA pointer types the tool casts its looked-up symbols to are checked one function at a
// time, so a failure names the function that differs.
SAME_TYPE(visa::OpenDefaultRMFn, viOpenDefaultRM);
SAME_TYPE(visa::FindRsrcFn, viFindRsrc);
SAME_TYPE(visa::FindNextFn, viFindNext);
SAME_TYPE(visa::OpenFn, viOpen);
SAME_TYPE(visa::CloseFn, viClose);
SAME_TYPE(visa::ReadFn, viRead);
SAME_TYPE(visa::WriteFn, viWrite);
SAME_TYPE(visa::SetAttributeFn, viSetAttribute);
SAME_TYPE(visa::ReadSTBFn, viReadSTB);

// Status codes and attribute ids are compared by value, so a renumbered constant in the header
// stops the build just as a wrong signature does.
static_assert(visa::kSuccess == VI_SUCCESS);
static_assert(visa::kSuccessTermChar == VI_SUCCESS_TERM_CHAR);
static_assert(visa::kSuccessMaxCnt == VI_SUCCESS_MAX_CNT);
static_assert(visa::kErrorTimeout == VI_ERROR_TMO);
static_assert(visa::kErrorInvalidResourceName == VI_ERROR_INV_RSRC_NAME);
static_assert(visa::kErrorUnsupportedOperation == VI_ERROR_NSUP_OPER);
static_assert(visa::kAttrTimeoutValue == VI_ATTR_TMO_VALUE);
// This is the buffer length the tool uses for the descriptions that viFindRsrc and viFindNext
// write.
static_assert(visa::kFindBufLen == VI_FIND_BUFLEN);
#ifdef VI_ATTR_TERMCHAR
static_assert(visa::kAttrTermChar == VI_ATTR_TERMCHAR);
static_assert(visa::kAttrTermCharEnabled == VI_ATTR_TERMCHAR_EN);
static_assert(visa::kAttrSendEndEnabled == VI_ATTR_SEND_END_EN);
#endif

SAME_TYPE(xla::OpenDriverFn, XlaOpenDriver);
SAME_TYPE(xla::CloseDriverFn, XlaCloseDriver);
SAME_TYPE(xla::LockDeviceListFn, XlaLockDeviceList);
SAME_TYPE(xla::CommitDeviceListFn, XlaCommitDeviceList);
SAME_TYPE(xla::GetDeviceListLengthFn, XlaGetDeviceListLength);
SAME_TYPE(xla::GetDeviceInfoFn, XlaGetDeviceInfo);
SAME_TYPE(xla::OpenSensorFn, XlaOpenSensor);
SAME_TYPE(xla::CloseSensorFn, XlaCloseSensor);
SAME_TYPE(xla::SendCommandFn, XlaSendCommand);
SAME_TYPE(xla::DataAvailableFn, XlaDataAvailable);
SAME_TYPE(xla::GetDataFn, XlaGetData);
SAME_TYPE(xla::GetStringResultFn, XlaGetStringResult);
SAME_TYPE(xla::GetBinaryResultFn, XlaGetBinaryResult);
SAME_TYPE(xla::GetFloatArrayLengthFn, XlaGetFloatArrayLength);
SAME_TYPE(xla::GetFloatArrayFn, XlaGetFloatArray);
SAME_TYPE(xla::GetFloatResultFn, XlaGetFloatResult);
SAME_TYPE(xla::GetLongResultFn, XlaGetLongResult);
SAME_TYPE(xla::GetBitfieldResultFn, XlaGetBitfieldResult);
SAME_TYPE(xla::EmptyAllBuffersFn, XlaEmptyAllBuffers);
SAME_TYPE(xla::UpdateOpenFn, XlaUpdateOpen);
SAME_TYPE(xla::UpdateGetStateFn, XlaUpdateGetState);
SAME_TYPE(xla::UpdateGetProgressFn, XlaUpdateGetProgress);
SAME_TYPE(xla::UpdateGetInfoTextFn, XlaUpdateGetInfoText);
SAME_TYPE(xla::UpdateCloseFn, XlaUpdateClose);
// Both sides are taken as int64_t, so a result kind compares by value whatever enum or integer
// type each header gives it; being constexpr, it can run inside static_assert.
constexpr bool SameKind(int64_t ours, int64_t theirs)
{
    return ours == theirs;
}
// All eleven kinds sit in one assertion, so a mismatch stops the build without saying which kind
// differs.
static_assert(SameKind(xla::RESULT_BINARY, XLA_RESULT_BINARY) && SameKind(xla::RESULT_NONE, XLA_RESULT_NONE) &&
    SameKind(xla::RESULT_BITFIELD, XLA_RESULT_BITFIELD) && SameKind(xla::RESULT_STATUS_BITS, XLA_RESULT_STATUS_BITS) &&
    SameKind(xla::RESULT_FLOAT_ARRAY, XLA_RESULT_FLOAT_ARRAY) &&
    SameKind(xla::RESULT_MEASUREMENT, XLA_RESULT_MEASUREMENT) && SameKind(xla::RESULT_AVERAGE, XLA_RESULT_AVERAGE) &&
    SameKind(xla::RESULT_MIN_MAX, XLA_RESULT_MIN_MAX) && SameKind(xla::RESULT_LONG, XLA_RESULT_LONG) &&
    SameKind(xla::RESULT_COUNTER, XLA_RESULT_COUNTER) && SameKind(xla::RESULT_STRING, XLA_RESULT_STRING));
static_assert(xla::kDeviceInfoTextSize == XLA_DEVICE_INFO_TEXT_SIZE);

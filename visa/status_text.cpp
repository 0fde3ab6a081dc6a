/*
 * Turns a VISA completion, warning or error code into its standard one-line description, prefixed
 * with the code's constant name. The lookup is a single switch; each text is a string literal, so
 * a returned pointer stays valid for the life of the program and must not be freed.
 */
#include "status_text.h"

namespace qvvisa {

// Only the codes listed below have a text. A code left out, even a valid VISA code, gets null, so
// a caller must test the result before using it. A new status the library starts returning needs
// its own case here.
const char *statusText(ViStatus status) {
    switch (status) {
    // Each text puts the constant's name before the colon, so a caller can show it whole: the
    // message names the code as well as describing it.
    case VI_SUCCESS: return "VI_SUCCESS: Operation completed successfully.";
    // Completion codes get texts just as errors do. VI_SUCCESS_TERM_CHAR and VI_SUCCESS_MAX_CNT
    // tell why a read stopped short of END.
    case VI_SUCCESS_TERM_CHAR: return "VI_SUCCESS_TERM_CHAR: The specified termination character was read.";
    case VI_SUCCESS_MAX_CNT: return "VI_SUCCESS_MAX_CNT: The number of bytes read is equal to the input count.";
    case VI_SUCCESS_EVENT_DIS: return "VI_SUCCESS_EVENT_DIS: Specified event is already disabled for at least one of the specified mechanisms.";
    case VI_SUCCESS_QUEUE_EMPTY: return "VI_SUCCESS_QUEUE_EMPTY: Operation completed successfully, but queue was already empty.";
    case VI_SUCCESS_NESTED_EXCLUSIVE: return "VI_SUCCESS_NESTED_EXCLUSIVE: Operation completed successfully, and this session has nested exclusive locks.";
    case VI_SUCCESS_NESTED_SHARED: return "VI_SUCCESS_NESTED_SHARED: Operation completed successfully, and this session has nested shared locks.";
    // Warnings are neither plain success nor failure, yet they are described in the same form.
    case VI_WARN_NULL_OBJECT: return "VI_WARN_NULL_OBJECT: The specified object reference is uninitialized.";
    case VI_WARN_UNKNOWN_STATUS: return "VI_WARN_UNKNOWN_STATUS: The status code passed to the operation could not be interpreted.";
    case VI_ERROR_SYSTEM_ERROR: return "VI_ERROR_SYSTEM_ERROR: Unknown system error.";
    case VI_ERROR_INV_OBJECT: return "VI_ERROR_INV_OBJECT: The given session or object reference is invalid.";
    case VI_ERROR_RSRC_LOCKED: return "VI_ERROR_RSRC_LOCKED: Specified type of lock cannot be obtained, or specified operation cannot be performed, because the resource is locked.";
    case VI_ERROR_INV_EXPR: return "VI_ERROR_INV_EXPR: Invalid expression specified for search.";
    case VI_ERROR_RSRC_NFOUND: return "VI_ERROR_RSRC_NFOUND: Insufficient location information or resource not present in the system.";
    case VI_ERROR_INV_RSRC_NAME: return "VI_ERROR_INV_RSRC_NAME: Invalid resource reference specified. Parsing error.";
    case VI_ERROR_INV_ACC_MODE: return "VI_ERROR_INV_ACC_MODE: Invalid access mode.";
    case VI_ERROR_TMO: return "VI_ERROR_TMO: Timeout expired before operation completed.";
    case VI_ERROR_NSUP_ATTR: return "VI_ERROR_NSUP_ATTR: The specified attribute is not defined by the referenced object.";
    case VI_ERROR_NSUP_ATTR_STATE: return "VI_ERROR_NSUP_ATTR_STATE: The specified state of the attribute is not valid.";
    case VI_ERROR_ATTR_READONLY: return "VI_ERROR_ATTR_READONLY: The specified attribute is read-only.";
    case VI_ERROR_INV_LOCK_TYPE: return "VI_ERROR_INV_LOCK_TYPE: The specified type of lock is not supported by this resource.";
    case VI_ERROR_ALLOC: return "VI_ERROR_ALLOC: Insufficient system resources to perform necessary memory allocation.";
    case VI_ERROR_IO: return "VI_ERROR_IO: Could not perform operation because of I/O error.";
    case VI_ERROR_NSUP_OPER: return "VI_ERROR_NSUP_OPER: The given session does not support this operation.";
    case VI_ERROR_USER_BUF: return "VI_ERROR_USER_BUF: A specified user buffer is not valid.";
    case VI_ERROR_RSRC_BUSY: return "VI_ERROR_RSRC_BUSY: The resource is valid, but VISA cannot currently access it.";
    case VI_ERROR_INV_PARAMETER: return "VI_ERROR_INV_PARAMETER: The value of some parameter is invalid.";
    case VI_ERROR_SESN_NLOCKED: return "VI_ERROR_SESN_NLOCKED: The current session did not have any lock on the resource.";
    case VI_ERROR_CONN_LOST: return "VI_ERROR_CONN_LOST: The connection for the given session has been lost.";
    case VI_ERROR_NPERMISSION: return "VI_ERROR_NPERMISSION: Access to the resource or remote machine is denied. This is due to lack of sufficient privileges for the current user or machine.";
    // Null rather than a generic text leaves the wording for an unknown code to the caller.
    default: return nullptr;
    }
}

} // namespace qvvisa

// Process return codes: the exit status of a run. The shell sees the low eight
// bits, so -5 reads as 251.
#pragma once

#include <string>

enum tag_eRetCode {
    RET_NO_UPDATE_STARTED = 17,    // start-up value: no update was started
    RET_SUCCESS = 0,               // the device's report contains "Success"
    RET_INVALID_CMDLINE = -1,      // the toolkit rejected the command line
    RET_NO_CHANNEL = -2,           // no device in charge, or its channel did not open
    RET_FIRMWARE_MISSING = -3,     // silent mode: the -f file does not exist
    RET_MISMATCH = -4,             // the report contains "match"
    RET_UPDATE_FAILED = -5,        // an update started and nothing better applies
    RET_LEGACY_LOCKED = -6,        // locked in legacy mode, or an unexpected error in that check
    RET_LEGACY_CHECK_NO_ANSWER = -7, // the device did not answer the error query of that check
    RET_NO_DISPLAY = -8,           // a windowed run where no display can be opened: nothing was done
};

// The return code of the process, held apart from the application object so
// that the controller's window-free core sets it the same way with or without
// a window. The application's SetRetCode/GetRetCode read and write it here.
void SetProcessRetCode(int code);
// The same with the cause the run knows, in place of the code's general
// meaning (a plain SetProcessRetCode drops it again).
void SetProcessRetCode(int code, const std::string &meaning);
int GetProcessRetCode();
// What `code` means for this run: the cause given with it when it is the
// process's code, else RetCodeMeaning.
std::string ProcessRetCodeMeaning(int code);

// What a return code means, in a few words for a person or a script (the
// progress a silent run shows ends with it).
const char *RetCodeMeaning(int code);

// Why the run ends as it does, in the words of the window's failure texts
// ("the selected device needs an *.QVU file"), UTF-8; empty where the tool
// knows no more. A silent run's last line tells it in place of the meaning
// above; `--json`, the log and the history keep that meaning.
void SetProcessRetCause(const std::string &cause);
const std::string &GetProcessRetCause();

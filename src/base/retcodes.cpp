#include "base/retcodes.h"

namespace {
int g_nRetCode = RET_NO_UPDATE_STARTED;
}

void SetProcessRetCode(int code)
{
    g_nRetCode = code;
}

int GetProcessRetCode()
{
    return g_nRetCode;
}

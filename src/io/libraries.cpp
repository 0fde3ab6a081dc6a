// Loading of the two driver libraries at start-up.
#include "app/appcore.h"

// Loads the legacy sensor driver and opens it (filled by the driver-loading work).
void CAppCore::CheckXlaControl()
{
}

// Loads the VISA library and resolves its required functions (filled by the driver-loading work).
void CAppCore::CheckVisa()
{
}

// Opens the default resource manager session once (filled by the driver-loading work).
void CAppCore::OpenVisaResourceManager()
{
}

// Closes the default resource manager session (filled by the driver-loading work).
void CAppCore::CloseVisaResourceManager()
{
}

// The real message box and file dialog behind the seams of app/dialogs.h.
#pragma once

// Installs the toolkit's dialogs unless a test has installed its own.
void InstallRealDialogsIfUnset();

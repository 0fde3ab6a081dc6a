// The status exchange file of a silent run: the device's report and a line
// feed, UTF-8 without a byte-order mark.
#pragma once

#include <wx/string.h>

// Created afresh (an older file is replaced) with the permission bits 0646
// before the file-creation mask: callers may reuse one exchange path across
// accounts, and the report holds no secret. False when it cannot be written;
// the run's outcome does not depend on it.
bool WriteExchangeFile(const wxString &path, const wxString &report);

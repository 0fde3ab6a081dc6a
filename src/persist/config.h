// The settings object: wxFileConfig for the application's name, in the XDG
// layout (~/.config/<name>.conf, or under $XDG_CONFIG_HOME).
#pragma once

class wxFileConfig;

// The folder is created first: the toolkit does not create it when it writes.
// The object is a CSettingsFile (persist/settingsfile.h): read without boxes,
// written atomically when it is deleted.
wxFileConfig *CreateSettingsObject();

// A settings object in memory, filled from the text of a settings file, and
// its contents written back as that text.
#pragma once

#include <string>
#include <wx/fileconf.h>
#include <wx/mstream.h>

#include <memory>

inline std::unique_ptr<wxFileConfig> ConfigFromText(const std::string &text)
{
    wxMemoryInputStream in(text.data(), text.size());
    auto config = std::make_unique<wxFileConfig>(in);
    config->SetExpandEnvVars(false);
    return config;
}

inline std::string ConfigText(wxFileConfig &config)
{
    wxMemoryOutputStream out;
    config.Save(out);
    std::string text(out.GetLength(), '\0');
    out.CopyTo(text.data(), text.size());
    return text;
}

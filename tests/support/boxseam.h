// The tests' side of the dialogs seam: every message box the program asks for
// is recorded and answered (by its caption, or with the default answer), and
// the file dialog answers with a path set beforehand. Install them with
// SetMessageBoxSeam / SetFileDialogSeam.
#pragma once

#include "base/dialogs.h"

#include <functional>
#include <map>
#include <string>
#include <vector>
#include <wx/defs.h>

namespace testsupport {

class CScriptedBoxes : public IMessageBox {
public:
    struct Box {
        std::string caption, message;
        long style;
        wxWindow *parent;
        // "caption: message", the box in one line.
        std::string Line() const { return caption + ": " + message; }
    };
    explicit CScriptedBoxes(int defaultAnswer = wxOK) : answer(defaultAnswer) {}

    int Show(const wxString &message, const wxString &caption, long style, wxWindow *parent) override
    {
        shown.push_back({caption.ToStdString(), message.ToStdString(), style, parent});
        if (onShow)
            onShow();
        const auto queued = answers.find(caption.ToStdString());
        return queued == answers.end() ? answer : queued->second;
    }

    std::vector<Box> shown;
    // The answer to a box with this caption; every other box gets `answer`.
    std::map<std::string, int> answers;
    int answer;
    // Runs while a box is up, before it is answered.
    std::function<void()> onShow;
};

class CScriptedFileDialog : public IFileDialog {
public:
    bool ChooseFile(wxWindow *, const wxString &title, const wxString &defaultFile, const wxString &filter,
        wxString *path) override
    {
        ++shown;
        lastTitle = title;
        lastDefault = defaultFile;
        lastFilter = filter;
        filters.push_back(filter.ToStdString());
        *path = answer;
        return !answer.empty();
    }
    int shown = 0;
    // The path chosen; empty: the dialog is cancelled.
    wxString answer, lastTitle, lastDefault, lastFilter;
    std::vector<std::string> filters;
};

} // namespace testsupport

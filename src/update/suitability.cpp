/*
 * Decides from names alone whether a firmware file suits a device, and separately tests a file's
 * first bytes. The device's identity is cut down to a model, the file name is upper-cased and its
 * prefix adjusted, then three rules are tried in turn and any one suffices.
 */
#include "update/suitability.h"

#include <wx/file.h>
#include <wx/filefn.h>

const wchar_t kLegacyFirmwareHeader[] = L"fuhdr_01";
const wchar_t kScpiFirmwareHeader[] = L"PK";

namespace {

// The buffer holds one byte more than this, so the bytes read are always followed by a zero.
constexpr size_t kMaxHeaderBytes = 79;

wxString CutAtFirst(const wxString &text, wxUniChar separator)
{
    const int at = text.Find(separator);
    // Without the separator the whole text comes back, so "XLA42Q" cut at '_' stays "XLA42Q".
    return at == wxNOT_FOUND ? text : text.Left(static_cast<size_t>(at));
}

// Only the first occurrence, and only at the start.
wxString FixFileName(wxString name)
{
    // The second test sees the first's result, and "XLA-Z..." never starts with "XLACX".
    if (name.StartsWith("XLAZ"))
        name.replace(0, 4, "XLA-Z");
    if (name.StartsWith("XLACX"))
        name.replace(0, 5, "XLAC");
    return name;
}

bool FitsXlazFamily(const wxString &model, const wxString &name)
{
    return model.StartsWith("XLA-Z") && name.Contains(model);
}

bool FitsXlacFamily(const wxString &model, const wxString &name)
{
    // Digits play no part here: the model and the name must both start with "XLAC" and agree on
    // whether "-B1" appears.
    return model.StartsWith("XLAC") && name.StartsWith("XLAC") && model.Contains("-B1") == name.Contains("-B1");
}

// Models whose digits are part of the family name keep them; in all others
// a run of digits stands for any number ("XLA42Q" suits "XLAxQ_...").
wxString FoldDigits(wxString model)
{
    if (model.StartsWith("XLA2") || model.StartsWith("XLC2") || model.StartsWith("XLAM"))
        return model;
    wxString folded;
    for (wxUniChar c : model) {
        // A run of digits becomes one 'x', so "XLA42Q" gives "XLAxQ".
        const bool digit = c >= '0' && c <= '9';
        if (!digit)
            folded += c;
        else if (!folded.EndsWith("x"))
            folded += 'x';
    }
    return folded;
}

bool FitsGeneralRule(wxString model, const wxString &name)
{
    // Upper-casing turns the 'x' into 'X', matching the upper-cased name.
    model = FoldDigits(model).Upper();
    const wxString stem = CutAtFirst(name, '_');
    for (int attempt = 0; attempt < 2; ++attempt) {
        // With model "XLAXQ" and name "XLAXQ_2.1.QVU", the name contains the model and the model
        // contains the stem "XLAXQ", so the file suits.
        if (name.Contains(model) && model.Contains(stem))
            return true;
        // A model without "TWG" repeats the same test on the second attempt.
        model.Replace("TWG", "T");
    }
    return false;
}

} // namespace

wxString ModelFromIdentity(const wxString &identity)
{
    wxString model = identity.Upper();
    // The joined maker name goes first, so its parts are not removed separately and a stray "&" is
    // left for the last pass.
    for (const char *maker : {"QUENDEL&VASTROM", "QUENDEL", "VASTROM", "&"})
        model.Replace(maker, "");
    size_t start = 0;
    while (start < model.length() && (model[start] == ',' || model[start] == ';' || model[start] == ' '))
        ++start;
    model = model.Mid(start);
    // After the maker is removed, ",XLA42Q,123,1.0" loses its leading comma and is cut to
    // "XLA42Q".
    return CutAtFirst(CutAtFirst(model, ','), ';');
}

bool FirmwareNameFitsIdentity(const wxString &fileName, const wxString &identity)
{
    const wxString model = ModelFromIdentity(identity);
    const wxString name = FixFileName(fileName.Upper());
    return FitsXlazFamily(model, name) || FitsXlacFamily(model, name) || FitsGeneralRule(model, name);
}

bool HasHeader(const wxString &file, const wxString &header)
{
    if (!wxFileExists(file))
        return false;
    wxFile in;
    if (!in.Open(file, wxFile::read))
        return false;
    char bytes[kMaxHeaderBytes + 1] = {};
    // A file shorter than the header leaves zeros in the buffer, so StartsWith fails.
    const size_t wanted = std::min(header.length(), kMaxHeaderBytes);
    if (in.Read(bytes, wanted) < 0)
        return false;
    return wxString(bytes, wxConvLibc).StartsWith(header);
}

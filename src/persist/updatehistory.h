// The update history: one JSON object a line, newest last, in the user's
// state folder ($XDG_STATE_HOME/tindra/history.jsonl, by default
// ~/.local/state/tindra/history.jsonl). This file owns it: every record goes
// in as one whole line in one write to the end of the file, flushed to the
// disk before the caller goes on, so a run that is killed loses at most its
// own record and never damages an earlier one. What a record holds is the
// caller's business.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

// Where the history lives for this user.
std::string UpdateHistoryPath();

// Appends `record` as one line; the folders that are missing are made, for
// the user alone (0700), the file too (0600). False with the reason in
// `error` when it could not be written whole.
bool AppendToUpdateHistory(const nlohmann::ordered_json &record, std::string &error);

struct CUpdateHistory {
    std::vector<nlohmann::ordered_json> m_records; // oldest first
    // One text per line that is no record (cut short, garbled); those lines are skipped.
    std::vector<std::string> m_warnings;
    // Set when the file is there and cannot be read; a missing file is an empty history.
    std::string m_strError;
};
CUpdateHistory ReadUpdateHistory();

// What a silent run shows while it updates its device: the line on the
// terminal (app/progressline.h) and the JSON lines for scripts
// (app/progressjson.h), fed by the update sequencer through its progress
// sink. The transfer's pieces can come hundreds of times a second: the line
// is redrawn at most ten times a second and a transfer object written at most
// four times, timed by the controller's clock. The run's application object
// owns it and tells it the end.
#pragma once

#include "app/progressline.h"
#include "update/progresssink.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

class CSilentProgress : public IUpdateProgressSink {
public:
    // `line`: the terminal the line goes to, or null; `json`: where the JSON
    // lines go, or null. `columns` tells the terminal's width when asked.
    CSilentProgress(FILE *line, FILE *json, const wxString &device, std::function<size_t()> columns);

    void OnPhase(UpdatePhase phase) override;
    void OnProgress(const UpdateProgress &progress) override;
    void OnStatus(const wxString &text) override;
    void OnReport(const wxString &report) override;
    void OnOutcome(const CUpdateOutcome &outcome) override;
    void OnReportWritten(bool written) override { m_reportWritten = written ? 1 : 0; }
    // Only the first call counts.
    void OnEnd(int retCode) override;

private:
    ProgressLineInput Current(int64_t now) const;
    void ShowLine(int64_t now);
    void WriteJson(int64_t now);

    std::unique_ptr<CTerminalLine> m_pLine;
    FILE *m_pJson;
    std::string m_strDevice;
    std::function<size_t()> m_columns;

    UpdatePhase m_ePhase = UpdatePhase::None;
    UpdateProgress m_progress;
    int m_nLastPercent = 0; // the last value of a phase; the update's end resets the gauge
    std::string m_strStatus;
    std::string m_strReport;
    int m_reportWritten = -1; // -1: no exchange file named, or no update ran
    int64_t m_llTransferStart = 0;
    int64_t m_llTransferEnd = 0; // when the last byte went out; 0 before
    bool m_bEnded = false;
    std::unique_ptr<CUpdateOutcome> m_pOutcome;

    UpdatePhase m_eLinePhase = UpdatePhase::None;
    int64_t m_llLineShown = 0;
    UpdatePhase m_eJsonPhase = UpdatePhase::None;
    int64_t m_llJsonWritten = 0;
    uint64_t m_nJsonSent = 0;
    bool m_bJsonBroken = false;
};

// From the command line: the line when standard error is a terminal (not with
// --quiet, and not with --json, whose lines are the progress then), the JSON
// lines on standard output with --json. Null when neither is wanted: the run
// then writes nothing, as it always did.
std::unique_ptr<CSilentProgress> MakeSilentProgress(bool json, bool quiet, const wxString &device);

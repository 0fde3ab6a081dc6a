// What the update sequencer needs of a progress display: the window's gauge
// supplies the real one; a run without a window has none.
#pragma once

class IProgressGauge {
public:
    virtual ~IProgressGauge() = default;
    // Clamped to the gauge's range and shown.
    virtual void SetValue(int value) = 0;
    virtual int GetValue() const = 0;
};

// Free-running counters with a known or measured frequency: the ACPI power-management
// timer, the tick count, the performance counter, the time-stamp counter and the HPET.
#pragma once

class CIOSpace;

class CTimer {
public:
    enum : int { kACPI = 1, kTickCount = 2, kPerformance = 3, kTSC = 4, kHPET = 6 };

    CTimer(int kind, double frequency, double wrapPeriod)
        : kind_(kind), frequency_(frequency), wrapPeriod_(wrapPeriod) {}
    virtual ~CTimer() = default;
    CTimer(const CTimer&) = delete;
    CTimer& operator=(const CTimer&) = delete;

    // This timer's frequency measured against reference over periods x 5 ms of the
    // reference (5 ms for 0; a 100 ms sleep for periods below 0). With store set the result
    // becomes the frequency. -1.0 when the reference does not run or a read fails.
    virtual double Calibrate(CTimer* reference, int store, int periods);
    // The current count; -1.0 when it cannot be read.
    virtual double Read() { return -1.0; }

    int GetKind() const { return kind_; }
    double GetFrequency() const { return frequency_; }
    // Added to a reading that is below an earlier one; 0 for a counter that does not wrap.
    double GetWrapPeriod() const { return wrapPeriod_; }
    void SetFrequency(double frequency) { frequency_ = frequency; }

protected:
    void SetWrapPeriod(double wrapPeriod) { wrapPeriod_ = wrapPeriod; }

private:
    int kind_;
    double frequency_;
    double wrapPeriod_;
};

// The 24-bit ACPI power-management timer at its port (3.579545 MHz).
class CACPITimer : public CTimer {
public:
    // Shares the library's port space at that port, or makes and registers one.
    explicit CACPITimer(int port);
    double Read() override;
    CIOSpace* GetIOSpace() const { return space_; }

private:
    CIOSpace* space_ = nullptr;  // owned by the library's I/O-space list
};

// Milliseconds since start-up as an unsigned 32-bit count (wraps after 49.7 days).
class CWin32SystemTimer : public CTimer {
public:
    CWin32SystemTimer();
    double Read() override;
};

class CWin32PerformanceTimer : public CTimer {
public:
    CWin32PerformanceTimer();
    double Read() override;
};

// The time-stamp counter of the processor that runs the calling thread.
class CTSCCounter : public CTimer {
public:
    CTSCCounter() : CTimer(kTSC, -1.0, 0.0) {}
    double Read() override;
};

// The HPET main counter in the HPET's memory space.
class CHPETTimer : public CTimer {
public:
    explicit CHPETTimer(CIOSpace* space) : CTimer(kHPET, 14318620.0, 0.0), space_(space) {}
    double Read() override;
    CIOSpace* GetIOSpace() const { return space_; }

private:
    CIOSpace* space_;  // owned by the library's I/O-space list
};

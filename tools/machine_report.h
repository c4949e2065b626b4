// The machine report: every value the open library holds, as "key = value" lines sorted
// by key. Values that move with time (measured clocks, current multipliers, counters,
// sensor readings) are marked as measured; a stable report leaves them out, so that
// golden reports of simulated machines do not depend on timing.
#pragma once

#include <string>
#include <vector>

class RavloSDK;

namespace tools {

class Report {
public:
    explicit Report(bool stable) : stable_(stable) {}

    [[gnu::format(printf, 3, 4)]] void Add(const std::string& key, const char* format, ...);
    // A value that moves with time; left out of a stable report.
    [[gnu::format(printf, 3, 4)]] void AddMeasured(const std::string& key, const char* format, ...);
    void AddText(const std::string& key, const char* text);

    bool Stable() const { return stable_; }
    // The lines, sorted by key.
    std::vector<std::string> Lines() const;

private:
    bool stable_;
    std::vector<std::string> lines_;
};

// A key with a numbered part: Key("timer.%02d", 3) is "timer.03".
std::string Key(const char* format, int n);

// The library's lists and interfaces: interfaces, timers, sensors.
void ReportLibrary(RavloSDK* library, Report& report);
// The processor interface: packages, cores, logical processors and their knowledge.
void ReportProcessors(RavloSDK* library, Report& report);

// Opens the library on the current platform as the monitor does, reports it and closes
// it. 1 with the lines; 0 with the open's code.
int MachineReport(const char* tempFolder, bool stable, std::vector<std::string>& lines, int& code);

}  // namespace tools

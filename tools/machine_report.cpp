/*
 * Turns an open library into sorted "key = value" lines. MachineReport opens a session, holds both
 * locks while ReportLibrary and ReportProcessors add their lines to one Report, then unlocks and
 * hands the sorted copy to the caller. Lines may be added in whatever order suits the walk,
 * because sorting happens only in Lines. Whether a value is stable is decided where it is added,
 * by the choice between Add and AddMeasured.
 */
#include "tools/machine_report.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "access/interface.h"
#include "access/ravlo_sdk.h"
#include "access/sensors.h"
#include "access/timers.h"
#include "tools/library_session.h"

namespace tools {

namespace {

std::string Format(const char* format, va_list args) {
    // A value longer than 511 characters is cut there; vsnprintf still ends the text with a null.
    // The key is joined on afterwards and does not count towards the limit.
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    return text;
}

const char* TimerKind(int kind) {
    switch (kind) {
    case CTimer::kACPI: return "ACPI PM timer";
    case CTimer::kTickCount: return "tick count";
    case CTimer::kPerformance: return "performance counter";
    case CTimer::kTSC: return "time-stamp counter";
    case CTimer::kHPET: return "HPET";
    default: return "other";
    }
}

}  // namespace

std::string Key(const char* format, int n) {
    // The format must take exactly one int, and a key part longer than 63 characters would be cut.
    char key[64];
    std::snprintf(key, sizeof key, format, n);
    return key;
}

void Report::Add(const std::string& key, const char* format, ...) {
    va_list args;
    va_start(args, format);
    lines_.push_back(key + " = " + Format(format, args));
    va_end(args);
}

void Report::AddMeasured(const std::string& key, const char* format, ...) {
    // Only the line is dropped: the caller's arguments have already been evaluated, so a costly or
    // disturbing measurement has to be skipped by the caller, through Stable().
    if (stable_) return;
    va_list args;
    va_start(args, format);
    lines_.push_back(key + " = " + Format(format, args));
    va_end(args);
}

void Report::AddText(const std::string& key, const char* text) { Add(key, "\"%s\"", text != nullptr ? text : ""); }

std::vector<std::string> Report::Lines() const {
    std::vector<std::string> sorted = lines_;
    // Compares only the text before the first " = ", so values never affect the order and equal
    // keys stay in the order they were added. The comparison is textual: "timer.02" precedes
    // "timer.10", but an unpadded "package.10" precedes "package.2".
    std::stable_sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
        return a.substr(0, a.find(" = ")) < b.substr(0, b.find(" = "));
    });
    return sorted;
}

void ReportLibrary(RavloSDK* library, Report& r) {
    r.Add("library.interface.acpi", "%d", library->GetACPIInterface() != nullptr);
    r.Add("library.interface.cpu", "%d", library->GetCPUInterface() != nullptr);
    r.Add("library.interface.dmi", "%d", library->GetDMIInterface() != nullptr);
    r.Add("library.interface.pci", "%d", library->GetPCIInterface() != nullptr);
    if (CTList<CTimer>* timers = library->GetTimerList()) {
        r.Add("timers.count", "%d", timers->count);
        int n = 0;
        // n counts list positions, including empty nodes, because continue still runs the
        // increment. With an empty second node the keys are timer.00 and timer.02.
        for (CTListItem<CTimer>* node = timers->head; node != nullptr; node = node->next, ++n) {
            CTimer* t = node->element;
            if (t == nullptr) continue;
            const std::string key = Key("timer.%02d", n);
            r.Add(key + ".kind", "%s", TimerKind(t->GetKind()));
            // The time-stamp counter's rate is calibrated, the others are fixed.
            if (t->GetKind() == CTimer::kTSC) r.AddMeasured(key + ".frequency", "%.0f", t->GetFrequency());
            else r.Add(key + ".frequency", "%.0f", t->GetFrequency());
        }
    }
    if (CTList<CSensor>* sensors = library->GetSensorList()) {
        r.Add("sensors.count", "%d", sensors->count);
        int n = 0;
        for (CTListItem<CSensor>* node = sensors->head; node != nullptr; node = node->next, ++n) {
            CSensor* s = node->element;
            if (s == nullptr) continue;
            const std::string key = Key("sensor.%02d", n);
            r.Add(key + ".code", "0x%X", s->GetCode());
            r.AddText(key + ".name", s->GetName());
            if (auto* t = dynamic_cast<CTemperatureSensor*>(s)) r.Add(key + ".offset", "%.1f", t->GetOffset());
            r.AddMeasured(key + ".value", "%.1f", s->GetValue());
        }
    }
}

int MachineReport(const char* tempFolder, bool stable, std::vector<std::string>& lines, int& code) {
    // The destructor closes the library on every return below, so no path needs its own cleanup.
    LibrarySession session;
    if (!session.Open(tempFolder, code)) return 0;
    if (!session.Lock()) {
        code = 0x102;  // the locks were taken by someone else meanwhile
        return 0;
    }
    Report report(stable);
    ReportLibrary(session.Library(), report);
    ReportProcessors(session.Library(), report);
    session.Unlock();
    // The report holds finished text by now, so sorting needs neither lock. On failure lines is
    // left untouched.
    lines = report.Lines();
    return 1;
}

}  // namespace tools

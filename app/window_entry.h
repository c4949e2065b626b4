// The window run's entry, supplied by the window build. Without it (no GUI built) the
// fallback reports that no window can be shown and the run fails. HaveDisplay comes
// with the application core, for the entry and the window run alike.
#pragma once

// What the monitor says when it cannot show its window for want of a display.
constexpr const char* kNoDisplayMessage =
    "verdanix: there is no display (DISPLAY is not set), so the window cannot be shown.";

// True when a display is named in the environment (X or Wayland).
bool HaveDisplay();
// Runs theApp with its window until the window closes; returns the process's exit status.
int RunWindowed(int argc, char** argv);

// The window run's entry, supplied by the window build. Without it (no GUI built) the
// fallback reports that no window can be shown and the run fails.
#pragma once

// Runs theApp with its window until the window closes; returns the process's exit status.
int RunWindowed(int argc, char** argv);

// Resource ids and the window's texts.
#pragma once

namespace res {

constexpr int IDR_MAINFRAME = 128;
constexpr int IDD_ABOUTBOX = 100;
constexpr int IDD_MAINDIALOG = 130;
constexpr int IDR_POPUPMENU = 132;
constexpr int IDC_GRAPH0 = 1000;

constexpr int ID_ABOUT = 32773;
constexpr int ID_LOGS_STOPRECORDING = 32776;
constexpr int ID_LOGS_STARTRECORDING = 32778;
constexpr int ID_VIEW_CLOCKSPEEDS = 32780;
constexpr int ID_VIEW_MULTIPLIERS = 32781;
constexpr int ID_TURBO_ENABLED = 32783;
constexpr int ID_TURBO_DISABLED = 32784;

// The toolkit takes command ids below 0x7FFF only, so each command above is used 4096 lower.
constexpr int WxId(int command) { return command - 4096; }
constexpr int CommandOf(int wxId) { return wxId + 4096; }

// The document template string of IDR_MAINFRAME and the application's title (57344).
constexpr const char* kDocTemplate = "Ravlo Verdanix\n\nVerdanix\n\n\nVerdanix.Document\nVerdanix.Document";
constexpr const char* kAppTitle = "Ravlo Verdanix";
constexpr const char* kAboutTitle = "About Verdanix";
constexpr const char* kAboutText = "Verdanix Version 1.04";
constexpr const char* kTitleFormat = "Verdanix - CPU#%d";
constexpr const char* kCoreLabelFormat = "Core %d";
constexpr const char* kThreadLabelFormat = "Thread %d";
constexpr const char* kUnit = "MHz";

// Position of the Turbo sub-menu in the popup menu.
constexpr int kTurboMenuPosition = 2;

}  // namespace res

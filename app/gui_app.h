// The window run: the toolkit's application object, and the host through which the
// application object creates and titles its window.
#pragma once

#include <wx/app.h>

#include "app/verdanix_app.h"

class CMainFrame;
class wxDocManager;

namespace gui {

// The application object the window run serves (theApp, or a test's own).
CVerdanixApp& App();

class CWxHost : public CAppHost {
public:
    CWxHost(int argc, char** argv) : m_argc(argc), m_argv(argv) {}
    void ShowMessageBox(const char* text, const char* title) override;
    bool CreateMainWindow(CVerdanixApp& app) override;
    bool HasMainWindow() override { return m_pFrame != nullptr; }
    void SetMainWindowTitle(const char* text) override;

    CMainFrame* Frame() const { return m_pFrame; }
    void FrameGone() { m_pFrame = nullptr; }
    // Saves the recent-file list and ends the document manager (after the frame is gone).
    void SaveProfileAndClose();

private:
    int m_argc;
    char** m_argv;
    CMainFrame* m_pFrame = nullptr;
    wxDocManager* m_pDocManager = nullptr;
};

CWxHost* Host();

}  // namespace gui

class CVerdanixWxApp : public wxApp {
public:
    CVerdanixWxApp(CVerdanixApp& app, int argCount, char** args);

    bool OnInit() override;
    int OnExit() override;
    int FilterEvent(wxEvent& event) override;

    void OnAppAbout(wxCommandEvent& event);
    int ExitStatus() const { return m_nExitStatus; }

private:
    CVerdanixApp& m_App;
    gui::CWxHost m_Host;
    wxString m_CommandLine;
    int m_nExitStatus = 0;
    bool m_bExited = false;

    wxDECLARE_EVENT_TABLE();
};

// The window run of `app` (theApp for the monitor): start-up, message loop, shutdown.
// Returns the process's exit status; says so and fails when there is no display.
int RunWindowedWith(CVerdanixApp& app, int argc, char** argv);

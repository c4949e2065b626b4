/*
 * Runs the monitor as a wxWidgets program. RunWindowedWith installs the application object and
 * enters wxEntry; OnInit then passes the command line to the monitor's InitInstance, which reaches
 * the toolkit through CWxHost. The host builds the document manager, the template and the main
 * frame. On the way out ExitInstance runs first, then the recent-file list is saved, and the exit
 * status is left in a global.
 */
#include "app/gui_app.h"

#include <cstdio>
#include <cstdlib>

#include <wx/display.h>
#include <wx/docview.h>
#include <wx/fileconf.h>
#include <wx/msgdlg.h>

#include "app/frame_main.h"
#include "app/res_ids.h"
#include "app/window_entry.h"
#include "app/res_menu.h"

namespace {

CVerdanixApp* g_pApp = nullptr;
gui::CWxHost* g_pHost = nullptr;
// Kept outside the application object because the toolkit deletes that object before wxEntry
// returns. A value of -1 means no exit path has stored a status yet.
int g_nExitStatus = -1;

// The standard profile keeps the recent-file list of four entries.
class CDocManager : public wxDocManager {
public:
    wxFileHistory* OnCreateFileHistory() override { return new wxFileHistory(4); }
};

// Joins the arguments after the program name with single spaces: "prog -T file" gives "-T file".
wxString CommandLineOf(int argc, char** argv) {
    wxString line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += wxString::FromUTF8(argv[i]);
    }
    return line;
}

// The first argument that is not a switch names a document to open, as the class library's
// command-line processing treats it.
wxString DocumentArgument(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (argv[i] && argv[i][0] != '\0' && argv[i][0] != '-') return wxString::FromUTF8(argv[i]);
    return wxString();
}

// Height of the first display without task bars and the like, or 0 when no display is known.
int ScreenHeight() {
    if (wxDisplay::GetCount() == 0) return 0;
    return wxDisplay(0u).GetClientArea().height;
}

}  // namespace

namespace gui {

CVerdanixApp& App() { return g_pApp ? *g_pApp : theApp; }
CWxHost* Host() { return g_pHost; }

void CWxHost::ShowMessageBox(const char* text, const char* title) {
    wxMessageBox(wxString::FromUTF8(text), wxString::FromUTF8(title), wxOK | wxICON_WARNING, nullptr);
}

bool CWxHost::CreateMainWindow(CVerdanixApp& app) {
    // The manager is made once and reused by later calls until SaveProfileAndClose clears it.
    if (!m_pDocManager) {
        m_pDocManager = new CDocManager;
        // Not a leak: the template registers itself with the manager, which owns and deletes it.
        new wxDocTemplate(m_pDocManager, res::kAppTitle, "*.*", "", "", "Verdanix.Document", "Verdanix.View",
                          CLASSINFO(CVerdanixDoc), CLASSINFO(CVerdanixView));
        wxFileConfig config("Verdanix");
        m_pDocManager->FileHistoryLoad(config);
    }
    g_pApp = &app;
    m_pFrame = new CMainFrame(m_pDocManager, app, ScreenHeight());
    wxTheApp->SetTopWindow(m_pFrame);

    const wxString path = DocumentArgument(m_argc, m_argv);
    wxDocument* doc = nullptr;
    // Without a path an empty document is made. A path that names no existing file leaves doc
    // null, and start-up fails below.
    if (path.empty()) doc = m_pDocManager->CreateNewDocument();
    else if (wxFileExists(path)) doc = m_pDocManager->CreateDocument(path, wxDOC_SILENT);
    if (!doc) {
        m_pFrame->Destroy();
        // Destroy may delete the frame later, so the pointer is cleared now and HasMainWindow
        // answers false at once.
        m_pFrame = nullptr;
        return false;
    }
    m_pFrame->Show();
    // Paints right away instead of waiting for the message loop.
    m_pFrame->Update();
    return true;
}

void CWxHost::SetMainWindowTitle(const char* text) {
    if (m_pFrame) m_pFrame->SetTitle(wxString::FromUTF8(text));
}

void CWxHost::SaveProfileAndClose() {
    if (!m_pDocManager) return;
    // Must use the same name as the load in CreateMainWindow. The list is written out when config
    // is destroyed at the end of the function.
    wxFileConfig config("Verdanix");
    m_pDocManager->FileHistorySave(config);
    delete m_pDocManager;
    m_pDocManager = nullptr;
}

}  // namespace gui

wxBEGIN_EVENT_TABLE(CVerdanixWxApp, wxApp)
    EVT_MENU(res::WxId(res::ID_ABOUT), CVerdanixWxApp::OnAppAbout)
    EVT_MENU(wxID_ABOUT, CVerdanixWxApp::OnAppAbout)
wxEND_EVENT_TABLE()

CVerdanixWxApp::CVerdanixWxApp(CVerdanixApp& app, int argCount, char** args)
    : m_App(app), m_Host(argCount, args), m_CommandLine(CommandLineOf(argCount, args)) {
    // Set before OnInit so that App() and Host() already answer during start-up.
    g_pApp = &app;
    g_pHost = &m_Host;
    SetAppName("Verdanix");
}

bool CVerdanixWxApp::OnInit() {
    // The base would parse the command line as its own; the switches are the monitor's.
    m_App.SetHost(&m_Host);
    // Zero means the monitor does not want to run on. The toolkit does not call OnExit when OnInit
    // returns false, so the whole shutdown is done here.
    if (m_App.InitInstance(m_CommandLine.utf8_str()) != 0) return true;
    m_App.ExitInstance();
    m_Host.SaveProfileAndClose();
    g_nExitStatus = m_App.ExitStatus();
    m_bExited = true;
    return false;
}

int CVerdanixWxApp::OnExit() {
    // m_bExited keeps ExitInstance from running twice.
    if (!m_bExited) {
        m_App.ExitInstance();
        m_Host.SaveProfileAndClose();
        g_nExitStatus = m_App.ExitStatus();
        m_bExited = true;
    }
    // The monitor object outlives this one, while the host is a member and dies with it.
    m_App.SetHost(nullptr);
    g_pHost = nullptr;
    return wxApp::OnExit();
}

int CVerdanixWxApp::FilterEvent(wxEvent& event) {
    // F5 toggles recording; the key still goes on to its window.
    if (event.GetEventType() == wxEVT_KEY_DOWN && static_cast<wxKeyEvent&>(event).GetKeyCode() == WXK_F5)
        m_App.SetRecording(m_App.m_bRecording ? 0 : 1);
    // Event_Skip lets normal processing continue.
    return Event_Skip;
}

void CVerdanixWxApp::OnAppAbout(wxCommandEvent&) {
    CAboutDlg dlg(GetTopWindow());
    dlg.ShowModal();
}

int RunWindowedWith(CVerdanixApp& app, int argc, char** argv) {
    if (!HaveDisplay()) {
        std::fprintf(stderr, "%s\n", kNoDisplayMessage);
        return 1;
    }
    g_nExitStatus = -1;
    // The toolkit takes ownership of this object and uses it instead of creating one.
    wxApp::SetInstance(new CVerdanixWxApp(app, argc, argv));
    // wxEntry takes the count by reference and may change it, so it gets a copy.
    int wxArgc = argc;
    wxEntry(wxArgc, argv);
    g_pApp = nullptr;
    // Still negative means neither OnInit nor OnExit stored a status, so ExitStatus must not
    // return negative values itself.
    if (g_nExitStatus < 0) {
        std::fprintf(stderr, "verdanix: the display could not be opened, so the window cannot be shown.\n");
        return 1;
    }
    return g_nExitStatus;
}

int RunWindowed(int argc, char** argv) { return RunWindowedWith(theApp, argc, argv); }

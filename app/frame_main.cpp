/*
 * Builds the main window and turns menu commands into changes of application state. The frame
 * takes its size from the number of graphs; the view then puts a canvas in that frame and creates
 * the graph page on the canvas, so the frame has to exist before OnCreate runs. Size events of the
 * canvas go on to the page's layout. Commands act on the object that gui::App() returns, and the
 * update handlers read the same object for their check marks, so no menu state is kept here.
 */
#include "app/frame_main.h"

#include <wx/filefn.h>

#include "app/graph_logic.h"
#include "app/graph_page.h"
#include "app/gui_app.h"
#include "app/res_ids.h"

CMainFrame::CMainFrame(wxDocManager* manager, CVerdanixApp& app, int screenHeight)
    : wxDocParentFrame(manager, nullptr, wxID_ANY, res::kAppTitle, wxDefaultPosition,
                       wxSize(350, 400), wxDEFAULT_FRAME_STYLE) {
    const int count = app.m_bPerThread ? app.m_nThreads : app.m_nCores;
    const gui::FrameSize f = gui::ComputeFrameSize(count, screenHeight);
    // Eight graphs ask for a minimum height of 560 and a starting height of 960, both limited to
    // the screen height.
    SetSizeHints(f.minWidth, f.minHeight);
    SetSize(f.width, f.height);
    // The frame carries no menu bar; every command comes from the popup menu and F5.
    SetMenuBar(nullptr);
    if (app.m_szAppFolder[0] != '\0') wxSetWorkingDirectory(wxString::FromUTF8(app.m_szAppFolder));
}

CMainFrame::~CMainFrame() {
    if (gui::CWxHost* host = gui::Host()) host->FrameGone();
}

// wxWidgets creates such classes by name through run-time class information, which is why both
// need a default constructor.
wxIMPLEMENT_DYNAMIC_CLASS(CVerdanixDoc, wxDocument);
wxIMPLEMENT_DYNAMIC_CLASS(CVerdanixView, wxView);

wxBEGIN_EVENT_TABLE(CVerdanixView, wxView)
    EVT_MENU(res::WxId(res::ID_VIEW_CLOCKSPEEDS), CVerdanixView::OnViewClockSpeeds)
    EVT_MENU(res::WxId(res::ID_VIEW_MULTIPLIERS), CVerdanixView::OnViewMultipliers)
    EVT_MENU(res::WxId(res::ID_LOGS_STARTRECORDING), CVerdanixView::OnStartRecording)
    EVT_MENU(res::WxId(res::ID_LOGS_STOPRECORDING), CVerdanixView::OnStopRecording)
    EVT_MENU(res::WxId(res::ID_TURBO_ENABLED), CVerdanixView::OnTurboEnabled)
    EVT_MENU(res::WxId(res::ID_TURBO_DISABLED), CVerdanixView::OnTurboDisabled)
    EVT_UPDATE_UI(res::WxId(res::ID_VIEW_CLOCKSPEEDS), CVerdanixView::OnUpdateViewClockSpeeds)
    EVT_UPDATE_UI(res::WxId(res::ID_VIEW_MULTIPLIERS), CVerdanixView::OnUpdateViewMultipliers)
    EVT_UPDATE_UI(res::WxId(res::ID_TURBO_ENABLED), CVerdanixView::OnUpdateTurboEnabled)
    EVT_UPDATE_UI(res::WxId(res::ID_TURBO_DISABLED), CVerdanixView::OnUpdateTurboDisabled)
wxEND_EVENT_TABLE()

CVerdanixView::~CVerdanixView() = default;

CVerdanixDoc* CVerdanixView::GetDocument() const { return static_cast<CVerdanixDoc*>(wxView::GetDocument()); }

bool CVerdanixView::OnCreate(wxDocument* doc, long flags) {
    if (!wxView::OnCreate(doc, flags)) return false;
    wxWindow* frame = wxTheApp->GetTopWindow();
    // The canvas needs a parent; without a top window the view fails before it has allocated
    // anything.
    if (!frame) return false;
    SetFrame(frame);
    m_pCanvas = new wxWindow(frame, wxID_ANY);
    m_pCanvas->SetBackgroundStyle(wxBG_STYLE_PAINT);
    m_pMainDialog = new CMainDialog(gui::App());
    // On failure both pointers go back to null, because OnSize, SetViewMode and OnClose test them
    // before use.
    if (!m_pMainDialog->Create(m_pCanvas)) {
        delete m_pMainDialog;
        m_pMainDialog = nullptr;
        m_pCanvas->Destroy();
        m_pCanvas = nullptr;
        return false;
    }
    m_pMainDialog->Show();
    m_pCanvas->Bind(wxEVT_SIZE, &CVerdanixView::OnSize, this);
    // A frame stretches its only child over the client area on a size event, so the canvas gets
    // its real size before it is measured for the first layout.
    frame->SendSizeEvent();
    const wxSize size = m_pCanvas->GetClientSize();
    m_pMainDialog->LayoutGraphs(0, size.x, size.y);
    // Makes this the document manager's current view, through which menu commands reach the event
    // table.
    Activate(true);
    return true;
}

bool CVerdanixView::OnClose(bool deleteWindow) {
    if (!wxView::OnClose(deleteWindow)) return false;
    Activate(false);
    if (deleteWindow && m_pCanvas) {
        m_pCanvas->Destroy();  // the page goes with it
        m_pCanvas = nullptr;
        // Child windows are destroyed with their parent, so the page pointer is only cleared;
        // deleting it as well would free it twice.
        m_pMainDialog = nullptr;
    }
    return true;
}

void CVerdanixView::OnDraw(wxDC*) {}

void CVerdanixView::OnSize(wxSizeEvent& event) {
    event.Skip();
    if (m_pMainDialog) m_pMainDialog->LayoutGraphs(0, event.GetSize().x, event.GetSize().y);
}

// Common to both view commands. Recording is stopped before the mode changes, and the page sets up
// its graphs after it, so that they see the new mode.
void CVerdanixView::SetViewMode(int mode) {
    CVerdanixApp& app = gui::App();
    app.SetRecording(0);
    app.m_nViewMode = mode;
    if (m_pMainDialog) m_pMainDialog->SetupGraphs();
}

void CVerdanixView::OnViewClockSpeeds(wxCommandEvent&) { SetViewMode(0); }
void CVerdanixView::OnViewMultipliers(wxCommandEvent&) { SetViewMode(1); }
void CVerdanixView::OnStartRecording(wxCommandEvent&) { gui::App().SetRecording(1); }
void CVerdanixView::OnStopRecording(wxCommandEvent&) { gui::App().SetRecording(0); }
void CVerdanixView::OnTurboEnabled(wxCommandEvent&) { gui::App().SetTurbo(1); }
void CVerdanixView::OnTurboDisabled(wxCommandEvent&) { gui::App().SetTurbo(0); }

void CVerdanixView::OnUpdateViewClockSpeeds(wxUpdateUIEvent& event) { event.Check(gui::App().m_nViewMode == 0); }
void CVerdanixView::OnUpdateViewMultipliers(wxUpdateUIEvent& event) { event.Check(gui::App().m_nViewMode == 1); }

// Without turbo support both turbo entries are greyed and neither carries a mark, since each mark
// needs the support flag too.
void CVerdanixView::OnUpdateTurboEnabled(wxUpdateUIEvent& event) {
    const CVerdanixApp& app = gui::App();
    event.Enable(app.m_bTurboSupported != 0);
    event.Check(app.m_bTurboSupported && app.m_bTurboEnabled);
}

void CVerdanixView::OnUpdateTurboDisabled(wxUpdateUIEvent& event) {
    const CVerdanixApp& app = gui::App();
    event.Enable(app.m_bTurboSupported != 0);
    event.Check(app.m_bTurboSupported && !app.m_bTurboEnabled);
}

/*
 * Shows a column of graphs and feeds them from the application's samples on a timer. Create makes
 * the window, then the child graphs, then lets SetupGraphs choose how many are visible and with
 * which range, and starts the timer last. From then on a tick runs UpdateGraphs, which turns the
 * current clocks and multipliers into history entries. Updating, layout and painting all go by
 * m_nGraphCount, so SetupGraphs must run before LayoutGraphs. A right click on the page or on a
 * graph ends in the same popup code.
 */
#include "app/graph_page.h"

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/settings.h>

#include "app/graph_control.h"
#include "app/res_ids.h"
#include "app/res_menu.h"
#include "app/verdanix_app.h"

namespace {
// The timer and the event table entry must share this id, or the ticks never reach OnTimer.
constexpr int kTimerId = 0;
constexpr int kTimerPeriodMs = 20;
}  // namespace

wxBEGIN_EVENT_TABLE(CMainDialog, wxPanel)
    EVT_ERASE_BACKGROUND(CMainDialog::OnEraseBkgnd)
    EVT_PAINT(CMainDialog::OnPaint)
    EVT_TIMER(kTimerId, CMainDialog::OnTimer)
    EVT_RIGHT_UP(CMainDialog::OnRButtonUp)
wxEND_EVENT_TABLE()

CMainDialog::CMainDialog(CVerdanixApp& app) : m_App(app), m_Timer(this, kTimerId) {}

CMainDialog::~CMainDialog() { m_Timer.Stop(); }

bool CMainDialog::Create(wxWindow* parent) {
    // With this style the toolkit leaves the background to OnPaint, which avoids flicker from
    // erasing first.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    if (!wxPanel::Create(parent, res::IDD_MAINDIALOG, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxWANTS_CHARS))
        return false;
    // The graphs need the finished panel as their parent, and OnInitDialog works on the slots
    // filled here.
    DoDataExchange();
    OnInitDialog();
    return true;
}

// Gives null both for an index outside the slots and for a slot without a window.
CGraphControl* CMainDialog::Graph(int i) const {
    return i >= 0 && i < gui::kGraphSlots ? m_Graphs[static_cast<size_t>(i)] : nullptr;
}

void CMainDialog::DoDataExchange() {
    for (int i = 0; i < gui::kMaxGraphs; ++i) {
        auto* graph = new CGraphControl;
        if (!graph->Create(this, res::IDC_GRAPH0 + i)) {
            // A control whose window was not created has no parent to delete it, so it is freed
            // here. Its slot stays null, which is why the loops over m_Graphs test each pointer.
            delete graph;
            continue;
        }
        graph->Hide();
        // A right click on a graph opens the same popup as one on the page.
        graph->Bind(wxEVT_RIGHT_UP, &CMainDialog::OnGraphRButtonUp, this);
        m_Graphs[static_cast<size_t>(i)] = graph;
    }
}

void CMainDialog::OnInitDialog() {
    SetupGraphs();
    m_Timer.Start(kTimerPeriodMs);
}

// Can run again after the view or the graph count changes: it hides all graphs, then shows the
// first m_nGraphCount. It does not place them, so newly shown graphs keep their old rectangles
// until LayoutGraphs runs.
void CMainDialog::SetupGraphs() {
    m_nGraphCount = gui::GraphCount(m_App.m_bPerThread != 0, m_App.m_nThreads, m_App.m_nCores);
    for (CGraphControl* graph : m_Graphs)
        if (graph) graph->Hide();

    const gui::GraphRange range = gui::ComputeGraphRange(m_App.m_nViewMode, m_App.m_nTurboMaxClock,
                                                         m_App.m_fMaxMultiplier, m_App.m_fTurboMaxMultiplier);
    const char* format = m_App.m_bPerThread ? res::kThreadLabelFormat : res::kCoreLabelFormat;
    for (int i = 0; i < m_nGraphCount; ++i) {
        CGraphControl* graph = m_Graphs[static_cast<size_t>(i)];
        if (!graph) continue;
        graph->Show();
        graph->SetEnabled(1);
        graph->SetLabel(wxString::Format(format, i + 1));
        graph->SetUnit(res::kUnit);
        graph->SetLabelRange(range.labelMin, range.labelMax);
        graph->SetScale(0, range.scaleMax);
        graph->SetThreshold(range.threshold);
        // Old entries were computed against the previous scale maximum and would be wrong on the
        // new one.
        graph->m_pHistory->Reset();
        graph->m_fValue = 0.0f;
        graph->Refresh(false);
    }
}

void CMainDialog::LayoutGraphs(int /*type*/, int cx, int cy) {
    SetSize(0, 0, cx, cy);
    const std::vector<gui::Rect> rects = gui::LayoutGraphRects(m_nGraphCount, cx, cy);
    for (size_t i = 0; i < rects.size(); ++i) {
        if (CGraphControl* graph = m_Graphs[i])
            graph->SetSize(rects[i].left, rects[i].top, rects[i].Width(), rects[i].Height());
    }
    Refresh(false);
}

void CMainDialog::UpdateGraphs() {
    const bool perThread = m_App.m_bPerThread != 0;
    const bool multiplierView = m_App.m_nViewMode == 1;
    for (int i = 0; i < m_nGraphCount; ++i) {
        CGraphControl* graph = m_Graphs[static_cast<size_t>(i)];
        if (!graph) continue;
        const float clock = perThread ? m_App.GetThreadClock(i) : m_App.GetMaxCoreClock(i);
        const float multiplier = perThread ? m_App.GetThreadMultiplier(i) : m_App.GetMaxCoreMultiplier(i);
        // A failed reading such as -1.0, or a NaN, ends here: the graph keeps its last value and
        // gets no history entry.
        if (!(clock > 0.0f && multiplier > 0.0f)) continue;
        // The curve is plotted from the multiplier in both views; only the displayed number in
        // m_fValue follows the view mode.
        const int entry = gui::MultiplierToEntry(multiplier, graph->GetScaleMax());
        if (entry < 0) continue;
        graph->m_fValue = multiplierView ? multiplier : clock;
        graph->m_pHistory->Push(entry);
        graph->Refresh(false);
    }
}

void CMainDialog::OnTimer(wxTimerEvent& event) {
    UpdateGraphs();
    event.Skip();
}

// Handling the event without Skip suppresses the default erase.
void CMainDialog::OnEraseBkgnd(wxEraseEvent&) {}

void CMainDialog::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    const wxSize size = GetClientSize();
    std::vector<gui::Rect> graphs;
    for (int i = 0; i < m_nGraphCount; ++i) {
        const CGraphControl* graph = m_Graphs[static_cast<size_t>(i)];
        if (!graph) continue;
        // Position and size become edges: x 10 with width 100 gives left 10 and right 110.
        const wxRect r = graph->GetRect();
        graphs.push_back(gui::Rect{r.x, r.y, r.x + r.width, r.y + r.height});
    }
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
    for (const gui::Rect& m : gui::MarginRects(gui::Rect{0, 0, size.x, size.y}, graphs))
        dc.DrawRectangle(m.left, m.top, m.Width(), m.Height());
}

std::unique_ptr<wxMenu> CMainDialog::LoadGraphMenu(const CVerdanixApp& app) {
    std::unique_ptr<wxMenu> menu(LoadPopupMenu());
    // The menu is built anew for each click, so a greyed item never has to be enabled again.
    if (!app.m_bTurboSupported) menu->FindItemByPosition(res::kTurboMenuPosition)->Enable(false);
    return menu;
}

void CMainDialog::OnRButtonUp(wxMouseEvent& event) {
    std::unique_ptr<wxMenu> menu = LoadGraphMenu(m_App);
    // The main window owns the popup, so its commands take the frame's routing to the view.
    wxWindow* owner = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    if (!owner) owner = this;
    // The click is relative to this page but the popup is placed relative to its owner, so the
    // point goes through screen coordinates.
    const wxPoint screen = ClientToScreen(event.GetPosition());
    owner->PopupMenu(menu.get(), owner->ScreenToClient(screen));
    event.Skip();
}

void CMainDialog::OnGraphRButtonUp(wxMouseEvent& event) {
    auto* graph = static_cast<wxWindow*>(event.GetEventObject());
    // The copy carries the point in page coordinates: a click at (5, 5) in a graph whose origin is
    // at (0, 120) becomes (5, 125). OnRButtonUp skips only the copy, so the graph's own event
    // counts as handled.
    wxMouseEvent forwarded(event);
    forwarded.SetPosition(ScreenToClient(graph->ClientToScreen(event.GetPosition())));
    OnRButtonUp(forwarded);
}

// The graph page: one graph per core (or logical processor with -T), at most 16, stacked
// from top to bottom, fed from the application's samples every 20 ms.
#pragma once

#include <array>
#include <memory>

#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/timer.h>

#include "app/graph_logic.h"

class CGraphControl;
class CVerdanixApp;

class CMainDialog : public wxPanel {
public:
    explicit CMainDialog(CVerdanixApp& app);
    ~CMainDialog() override;

    // Creates the window as a child of `parent`, binds the graphs, sets them up and starts the timer.
    bool Create(wxWindow* parent);

    void SetupGraphs();
    void LayoutGraphs(int type, int cx, int cy);

    int GraphCount() const { return m_nGraphCount; }
    CGraphControl* Graph(int i) const;
    // What the timer does once.
    void UpdateGraphs();
    // The popup menu as a right click shows it: menu 132's first sub-menu, Turbo greyed
    // when the package has no turbo switch.
    static std::unique_ptr<wxMenu> LoadGraphMenu(const CVerdanixApp& app);

private:
    void DoDataExchange();
    void OnInitDialog();
    void OnEraseBkgnd(wxEraseEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnRButtonUp(wxMouseEvent& event);
    void OnGraphRButtonUp(wxMouseEvent& event);

    CVerdanixApp& m_App;
    // Only the first 16 are ever given a window; a window is owned by its parent.
    std::array<CGraphControl*, gui::kGraphSlots> m_Graphs{};
    int m_nGraphCount = 0;
    wxTimer m_Timer;

    wxDECLARE_EVENT_TABLE();
};

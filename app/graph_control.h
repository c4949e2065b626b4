// One graph: a framed plot of the multiplier history with its labels, value and unit text.
#pragma once

#include <memory>

#include <wx/font.h>
#include <wx/window.h>

#include "app/graph_data.h"

class CGraphControl : public wxWindow {
public:
    CGraphControl();
    ~CGraphControl() override;

    bool Create(wxWindow* parent, wxWindowID id);

    void SetEnabled(int enabled);
    void SetLabel(const wxString& text) override;
    void SetUnit(const wxString& text);
    void SetScale(int min, int max);
    void SetLabelRange(int min, int max);
    void SetThreshold(int threshold);
    int GetScaleMax() const { return m_nScaleMax; }

    // Percentages of m_nScaleMax, not multipliers: changing the scale gives the stored entries
    // another meaning.
    std::unique_ptr<CDataTable> m_pHistory;
    // Printed with one decimal above the plot; the bars do not use it.
    float m_fValue = 0.0f;

private:
    void OnPaint(wxPaintEvent& event);
    void OnEraseBkgnd(wxEraseEvent& event);
    void DrawBars(wxDC& dc, const wxRect& plot);

    wxString m_szLabel;
    wxString m_szUnit;
    int m_nLabelMin = 0;
    // Text only. The bars follow m_nScaleMax, so the label can show a clock while the bars stay in
    // multipliers.
    int m_nLabelMax = 100;
    int m_nScaleMax = 100;
    // Multiplier above which bars continue as turbo steps.
    int m_nThreshold = 100;
    int m_bEnabled = 1;
    unsigned m_crColour;
    wxFont m_Font;
    wxFont m_UpwardFont;

    wxDECLARE_EVENT_TABLE();
};

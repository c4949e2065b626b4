/*
 * Paints one graph: background, frame, range labels, title, current value, unit and finally the
 * bars. The setters only store state and request no repaint. OnPaint derives the plot from the
 * current client size each time, leaves positions and bar geometry to the gui functions, and does
 * the drawing with what they return. The history and the value are public members filled from
 * outside, and the newest history entry decides whether the value is shown.
 */
#include "app/graph_control.h"

#include <wx/dcbuffer.h>
#include <wx/graphics.h>

#include "app/graph_logic.h"

namespace {

constexpr size_t kTextLimit = 255;

// Red sits in the low byte: 0x80FFFF gives red 255, green 255 and blue 128.
wxColour ColourOf(unsigned bbggrr) {
    return wxColour(static_cast<unsigned char>(gui::RedOf(bbggrr)), static_cast<unsigned char>(gui::GreenOf(bbggrr)),
                    static_cast<unsigned char>(gui::BlueOf(bbggrr)));
}

wxFont GraphFont() {
    return wxFont(wxFontInfo(wxSize(0, 14)).Family(wxFONTFAMILY_SWISS).FaceName("Arial").Weight(300));
}

// Measures the text in the font now selected in dc, so SetFont has to come first.
void DrawAligned(wxDC& dc, const wxString& text, int align, int x, int y) {
    wxCoord w = 0, h = 0, descent = 0;
    dc.GetTextExtent(text, &w, &h, &descent);
    const gui::Point o = gui::TextOrigin(align, x, y, w, h, descent);
    dc.DrawText(text, o.x, o.y);
}

// Width and height are those of the unturned text; UpwardTextOrigin swaps their roles for the
// rotation.
void DrawUpward(wxDC& dc, const wxString& text, int align, int x, int y) {
    wxCoord w = 0, h = 0, descent = 0;
    dc.GetTextExtent(text, &w, &h, &descent);
    const gui::Point o = gui::UpwardTextOrigin(align, x, y, w, h, descent);
    dc.DrawRotatedText(text, o.x, o.y, 90.0);
}

}  // namespace

wxBEGIN_EVENT_TABLE(CGraphControl, wxWindow)
    EVT_PAINT(CGraphControl::OnPaint)
    EVT_ERASE_BACKGROUND(CGraphControl::OnEraseBkgnd)
wxEND_EVENT_TABLE()

CGraphControl::CGraphControl()
    : m_pHistory(std::make_unique<CDataTable>(gui::kHistoryEntries)), m_crColour(gui::kEnabledColour) {}

CGraphControl::~CGraphControl() = default;

bool CGraphControl::Create(wxWindow* parent, wxWindowID id) {
    // The paint covers the whole client area, so the background is never erased.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // The frame and labels depend on the client size, so a resize must repaint everything; a
    // partial repaint would leave pieces of the old plot.
    if (!wxWindow::Create(parent, id, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE))
        return false;
    m_Font = GraphFont();
    m_UpwardFont = GraphFont();
    return true;
}

// Changes only the colour of frame and text; the bars keep their own colours, and input handling
// is untouched.
void CGraphControl::SetEnabled(int enabled) {
    m_bEnabled = enabled;
    m_crColour = enabled ? gui::kEnabledColour : gui::kDisabledColour;
}

void CGraphControl::SetLabel(const wxString& text) { m_szLabel = text.Left(kTextLimit); }
void CGraphControl::SetUnit(const wxString& text) { m_szUnit = text.Left(kTextLimit); }

// Also resets the threshold to the scale's end, so SetThreshold has to be called after this one or
// its value is lost.
void CGraphControl::SetScale(int /*min*/, int max) {
    m_nScaleMax = max;
    m_nThreshold = max;
}

void CGraphControl::SetLabelRange(int min, int max) {
    m_nLabelMin = min;
    m_nLabelMax = max;
}

void CGraphControl::SetThreshold(int threshold) { m_nThreshold = threshold; }

void CGraphControl::OnEraseBkgnd(wxEraseEvent&) {}

void CGraphControl::OnPaint(wxPaintEvent&) {
    // Drawing goes to a bitmap that is copied to the window when dc is destroyed, which avoids
    // flicker.
    wxBufferedPaintDC dc(this);
    // Not every dc has a graphics context, hence the test. Without smoothing, one-pixel lines and
    // bar edges stay sharp.
    if (wxGraphicsContext* gc = dc.GetGraphicsContext()) gc->SetAntialiasMode(wxANTIALIAS_NONE);
    const wxSize size = GetClientSize();
    const gui::Rect client{0, 0, size.x, size.y};
    const gui::Rect p = gui::PlotRect(client);

    const wxColour background = ColourOf(gui::kBackgroundColour);
    const wxColour colour = ColourOf(m_crColour);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(background));
    dc.DrawRectangle(0, 0, size.x, size.y);
    dc.SetClippingRegion(0, 0, size.x, size.y);

    dc.SetPen(wxPen(colour, 1));
    dc.DrawLine(p.left, p.top, p.right, p.top);
    dc.DrawLine(p.right, p.top, p.right, p.bottom);
    dc.DrawLine(p.right, p.bottom, p.left, p.bottom);
    dc.DrawLine(p.left, p.bottom, p.left, p.top);

    dc.SetBackgroundMode(wxBRUSHSTYLE_SOLID);
    dc.SetTextBackground(background);
    dc.SetTextForeground(colour);
    dc.SetFont(m_Font);
    DrawAligned(dc, wxString::Format("%d", m_nLabelMax), gui::kAlignRight, p.left - 4, p.top);
    DrawAligned(dc, wxString::Format("%d", m_nLabelMin), gui::kAlignBaseline | gui::kAlignRight, p.left - 4, p.bottom);
    DrawAligned(dc, m_szLabel, gui::kAlignBottom, p.left, p.top);
    // With -1 as newest entry there is no usable sample, so m_fValue is not printed.
    if (m_pHistory->GetNewest() != -1) {
        if (gui::NewestAboveThreshold(*m_pHistory, m_nScaleMax, m_nThreshold))
            dc.SetTextForeground(ColourOf(gui::kTurboColour));
        DrawAligned(dc, wxString::FromCDouble(m_fValue, 1), gui::kAlignBottom | gui::kAlignRight, p.right, p.top);
    }

    // The value may have switched the text to the turbo colour; the unit needs the normal one
    // again.
    dc.SetTextForeground(colour);
    dc.SetFont(m_UpwardFont);
    DrawUpward(dc, m_szUnit, gui::kAlignBaseline | gui::kAlignCenter, p.left - 4, (p.top + p.bottom) / 2);

    DrawBars(dc, wxRect(wxPoint(p.left, p.top), wxPoint(p.right, p.bottom)));
}

void CGraphControl::DrawBars(wxDC& dc, const wxRect& plot) {
    if (!m_pHistory) return;
    // The two-point wxRect counts both corners as inside, and GetRight and GetBottom return them
    // unchanged, so p has the same edges as the plot in OnPaint.
    const gui::Rect p{plot.GetLeft(), plot.GetTop(), plot.GetRight(), plot.GetBottom()};
    dc.SetPen(*wxTRANSPARENT_PEN);
    for (const gui::Bar& bar : gui::ComputeBars(*m_pHistory, m_nScaleMax, m_nThreshold, p, 0)) {
        // An entry of 0 yields a bar of no height, which is skipped here.
        if (bar.rect.Width() <= 0 || bar.rect.Height() <= 0) continue;
        dc.SetBrush(wxBrush(ColourOf(bar.colour)));
        dc.DrawRectangle(bar.rect.left, bar.rect.top, bar.rect.Width(), bar.rect.Height());
    }
}

// The window: frame without a menu bar, an empty document, and the view that hosts the
// graph page and handles the popup menu's commands.
#pragma once

#include <wx/docview.h>

class CMainDialog;
class CVerdanixApp;

class CMainFrame : public wxDocParentFrame {
public:
    CMainFrame(wxDocManager* manager, CVerdanixApp& app, int screenHeight);
    ~CMainFrame() override;
};

class CVerdanixDoc : public wxDocument {
public:
    CVerdanixDoc() = default;

private:
    wxDECLARE_DYNAMIC_CLASS(CVerdanixDoc);
};

class CVerdanixView : public wxView {
public:
    CVerdanixView() = default;
    ~CVerdanixView() override;

    bool OnCreate(wxDocument* doc, long flags) override;
    bool OnClose(bool deleteWindow) override;
    void OnDraw(wxDC* dc) override;
    // The title stays as the application sets it: the document's name is not added.
    void OnChangeFilename() override {}

    CVerdanixDoc* GetDocument() const;
    CMainDialog* MainDialog() const { return m_pMainDialog; }

private:
    void OnSize(wxSizeEvent& event);
    void OnViewClockSpeeds(wxCommandEvent& event);
    void OnViewMultipliers(wxCommandEvent& event);
    void OnStartRecording(wxCommandEvent& event);
    void OnStopRecording(wxCommandEvent& event);
    void OnTurboEnabled(wxCommandEvent& event);
    void OnTurboDisabled(wxCommandEvent& event);
    void OnUpdateViewClockSpeeds(wxUpdateUIEvent& event);
    void OnUpdateViewMultipliers(wxUpdateUIEvent& event);
    void OnUpdateTurboEnabled(wxUpdateUIEvent& event);
    void OnUpdateTurboDisabled(wxUpdateUIEvent& event);
    void SetViewMode(int mode);

    wxWindow* m_pCanvas = nullptr;
    CMainDialog* m_pMainDialog = nullptr;

    wxDECLARE_DYNAMIC_CLASS(CVerdanixView);
    wxDECLARE_EVENT_TABLE();
};

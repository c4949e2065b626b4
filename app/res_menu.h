// The popup menu (resource 132) and the About box (resource 100).
#pragma once

#include <wx/dialog.h>
#include <wx/menu.h>

// The first sub-menu of menu 132; the caller owns it.
wxMenu* LoadPopupMenu();

class CAboutDlg : public wxDialog {
public:
    explicit CAboutDlg(wxWindow* parent);
};

/*
 * Builds the popup menu and the About box in code with wxWidgets; the menu items carry ids lowered
 * by res::WxId, so a handler has to apply res::CommandOf to get back the ID_ constants.
 */
#include "app/res_menu.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "app/res_ids.h"

wxMenu* LoadPopupMenu() {
    auto* popup = new wxMenu;

    auto* view = new wxMenu;
    view->AppendCheckItem(res::WxId(res::ID_VIEW_CLOCKSPEEDS), "Clock Speeds");
    view->AppendCheckItem(res::WxId(res::ID_VIEW_MULTIPLIERS), "Multipliers");
    // The popup takes ownership of each sub-menu appended to it, so the caller deletes only the
    // popup.
    popup->AppendSubMenu(view, "&View");

    auto* logs = new wxMenu;
    logs->Append(res::WxId(res::ID_LOGS_STARTRECORDING), "Start Recording");
    logs->Append(res::WxId(res::ID_LOGS_STOPRECORDING), "Stop Recording");
    popup->AppendSubMenu(logs, "&Logs");

    auto* turbo = new wxMenu;
    turbo->AppendCheckItem(res::WxId(res::ID_TURBO_ENABLED), "Enabled");
    turbo->AppendCheckItem(res::WxId(res::ID_TURBO_DISABLED), "Disabled");
    // View is 0, Logs 1 and Turbo 2, which is res::kTurboMenuPosition; a new entry above this one
    // would shift it.
    popup->AppendSubMenu(turbo, "&Turbo");

    popup->AppendSeparator();
    popup->Append(res::WxId(res::ID_ABOUT), "&About Verdanix");
    return popup;
}

CAboutDlg::CAboutDlg(wxWindow* parent)
    : wxDialog(parent, res::IDD_ABOUTBOX, res::kAboutTitle, wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmap(wxART_INFORMATION, wxART_MESSAGE_BOX)),
             0, wxALL, 10);
    row->Add(new wxStaticText(this, wxID_ANY, res::kAboutText), 1, wxALL | wxALIGN_CENTER_VERTICAL, 10);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(row, 0, wxEXPAND);
    auto* ok = new wxButton(this, wxID_OK, "OK");
    ok->SetDefault();
    column->Add(ok, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 8);
    // Gives the dialog its final size, which CentreOnParent needs to place it correctly.
    SetSizerAndFit(column);
    CentreOnParent();
}

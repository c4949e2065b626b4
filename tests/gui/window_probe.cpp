// Runs the monitor's window on a stand-in query interface whose clocks follow a fixed
// schedule, and takes commands on standard input so that a test can drive it and check
// screenshots: "state", "menu", "f5", "command ID", "about", "closeabout", "quit".
// Arguments: cores [-T]. Two logical processors per core; bus 100 MHz, multipliers 34 and
// turbo 38 (scale 41, threshold 34); core c runs at kMultiplier[c % 6].
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <wx/stattext.h>
#include <wx/uiaction.h>

#include "app/frame_main.h"
#include "app/graph_page.h"
#include "app/gui_app.h"
#include "app/local_info_parser.h"
#include "app/res_ids.h"
#include "platform/select.h"

namespace {

// Must agree with the table in the window test, which works out the expected bars from it.
constexpr float kMultiplier[6] = {16.0f, 36.0f, 24.0f, 34.0f, 20.0f, 38.0f};
// Set by Init and polled by the command thread, hence atomic.
std::atomic<bool> g_started{false};
int g_cores = 4;

// Answers the monitor's queries from constants, so that the drawing can be predicted to the pixel.
// Calls that could fail on real hardware report success with 1, and turbo is the one thing that
// can change.
class CScheduledParser : public CLocalInfoParser {
public:
    int Init(int*) override {
        g_started = true;
        return 1;
    }
    int Open(int*) override { return 1; }
    void Close() override {}
    void Refresh() override {}
    int GetPackageCount() override { return 64; }  // any free claim will do
    int GetCoreCount(int) override { return g_cores; }
    int GetThreadCount(int) override { return 2 * g_cores; }
    int GetClassCode(int) override { return 0x1020100; }
    int GetMultipliers(int, float* max, float* min, float* turbo) override {
        *max = 34.0f;
        *min = 16.0f;
        *turbo = 38.0f;
        return 1;
    }
    float GetBusClock() override { return 100.0f; }
    // Logical processors 2c and 2c + 1 belong to core c, matching GetCoreOfThread. Thread 3 is on
    // core 1 and gets 36 * 100 = 3600 MHz; thread 13 is on core 6, which wraps round to the first
    // entry, 16.
    float GetClock(int, int thread, float* multiplier) override {
        const float m = kMultiplier[(thread / 2) % 6];
        *multiplier = m;
        return m * 100.0f;
    }
    int GetProcessorNumber(int, int) override { return 0; }
    int GetCoreOfThread(int, int thread) override { return thread / 2; }
    int GetTurboState(int, int* supported, int* enabled) override {
        *supported = 1;
        *enabled = m_enabled;
        return 1;
    }
    // Only the value 1 enables turbo; other values disable it. GetTurboState reports the new state
    // from then on.
    int SetTurboState(int, int enable) override {
        m_enabled = enable == 1;
        return 1;
    }
    int LockSDK(int) override { return 1; }
    void UnlockSDK() override {}
    int LockDriver() override { return 1; }
    void UnlockDriver() override {}

private:
    int m_enabled = 1;
};

// Standard output is a pipe here and therefore fully buffered; without the flush the test would
// wait for a line still in the buffer. The text must hold no newline, since the test takes one
// line as one reply.
void Reply(const std::string& text) {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

CMainFrame* Frame() { return gui::Host() ? gui::Host()->Frame() : nullptr; }

// Reports what the window itself says next to the program's own settings. A graph count of -1
// means that there is no view or dialog yet. The test looks for fields with a bar on both sides,
// so new ones must keep that form.
void State() {
    CMainFrame* frame = Frame();
    CVerdanixApp& app = gui::App();
    if (!frame) return Reply("ERR no frame");
    const wxSize size = frame->GetSize();
    const wxSize min = frame->GetMinSize();
    auto* view = static_cast<CVerdanixView*>(frame->GetDocumentManager()->GetCurrentView());
    const int graphs = view && view->MainDialog() ? view->MainDialog()->GraphCount() : -1;
    Reply("OK state title=" + frame->GetTitle().ToStdString() + "|size=" + std::to_string(size.x) + "x" +
          std::to_string(size.y) + "|min=" + std::to_string(min.y) + "|graphs=" + std::to_string(graphs) +
          "|rec=" + std::to_string(app.m_bRecording.load()) + "|view=" + std::to_string(app.m_nViewMode.load()) +
          "|package=" + std::to_string(app.m_nPackage));
}

void Menu() {
    CMainFrame* frame = Frame();
    if (!frame) return Reply("ERR no frame");
    // Builds the menu without popping it up, since a popup would wait for the user.
    std::unique_ptr<wxMenu> menu = CMainDialog::LoadGraphMenu(gui::App());
    // Sends the update events that a menu gets before it is shown; they set the check and grey
    // marks read below.
    menu->UpdateUI(frame);
    std::string out = "OK menu";
    for (size_t i = 0; i < menu->GetMenuItemCount(); ++i) {
        wxMenuItem* item = menu->FindItemByPosition(i);
        if (item->IsSeparator()) {
            out += " |-";
            continue;
        }
        out += " |" + item->GetItemLabel().ToStdString() + (item->IsEnabled() ? "" : "(grey)");
        if (wxMenu* sub = item->GetSubMenu()) {
            sub->UpdateUI(frame);
            for (size_t j = 0; j < sub->GetMenuItemCount(); ++j) {
                wxMenuItem* s = sub->FindItemByPosition(j);
                // Ids are turned back into the program's command numbers, the same ones that the
                // "command" request takes.
                out += " " + std::to_string(res::CommandOf(s->GetId())) + ":" + s->GetItemLabel().ToStdString() +
                       (s->IsEnabled() ? "" : "(grey)") + (s->IsCheckable() && s->IsChecked() ? "(check)" : "");
            }
        } else {
            out += " " + std::to_string(res::CommandOf(item->GetId()));
        }
    }
    Reply(out);
}

void PressF5() {
    CMainFrame* frame = Frame();
    if (!frame) return Reply("ERR no frame");
    wxUIActionSimulator sim;
    // On a bare X server with no window manager, keys go to the window under the pointer unless a
    // program has set the focus, so the pointer is moved into the frame first.
    sim.MouseMove(frame->GetScreenPosition() + wxPoint(100, 60));
    wxYield();
    sim.KeyDown(WXK_F5);
    sim.KeyUp(WXK_F5);
    wxYield();
    // The key reaches us asynchronously; answer once it has been handled.
    wxTheApp->CallAfter([] { Reply("OK f5"); });
}

// Searches the open top-level windows by id, as the box is created inside the program and no
// pointer to it reaches the probe.
wxDialog* AboutBox() {
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* dlg = dynamic_cast<wxDialog*>(w); dlg && dlg->GetId() == res::IDD_ABOUTBOX) return dlg;
    return nullptr;
}

// Carries out one request on the window's thread and sends one reply line for it, also for an
// unknown one.
void Handle(const std::string& line) {
    if (line == "state") return State();
    if (line == "menu") return Menu();
    if (line == "f5") return PressF5();
    if (line.rfind("command ", 0) == 0) {
        CMainFrame* frame = Frame();
        if (!frame) return Reply("ERR no frame");
        // The number starts after the 8 characters of "command ", so "command 32781" yields 32781.
        wxCommandEvent command(wxEVT_MENU, res::WxId(std::atoi(line.c_str() + 8)));
        command.SetEventObject(frame);
        // ProcessEvent returns after the handler has run, so the reply below means that the
        // command's effect can already be queried.
        frame->GetEventHandler()->ProcessEvent(command);
        return Reply("OK command");
    }
    if (line == "about") {
        // The box is modal: answer first, then open it; later commands run in its loop.
        Reply("OK about");
        CMainFrame* frame = Frame();
        wxCommandEvent command(wxEVT_MENU, res::WxId(res::ID_ABOUT));
        if (frame) frame->GetEventHandler()->ProcessEvent(command);
        return;
    }
    if (line == "closeabout") {
        wxDialog* dlg = AboutBox();
        if (!dlg) return Reply("ERR no about box");
        std::string texts;
        for (wxWindow* child : dlg->GetChildren())
            if (auto* text = dynamic_cast<wxStaticText*>(child)) texts += text->GetLabel().ToStdString();
        const wxSize size = dlg->GetSize();
        // Title and text are read before EndModal, while the box is certain to exist. Ending it
        // also lets the "about" request return, which is still waiting further down the stack.
        Reply("OK about title=" + dlg->GetTitle().ToStdString() + "|text=" + texts + "|size=" + std::to_string(size.x) +
              "x" + std::to_string(size.y));
        dlg->EndModal(wxID_OK);
        return;
    }
    if (line == "quit") {
        // The answer goes out first because closing the frame ends the program; true means that
        // the frame cannot refuse.
        Reply("OK quit");
        if (CMainFrame* frame = Frame()) frame->Close(true);
        return;
    }
    Reply("ERR unknown " + line);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s cores [-T]\n", argv[0]);
        return 2;
    }
    g_cores = std::atoi(argv[1]);
    std::string message;
    if (!platform::InstallDefault(&message)) {
        std::fprintf(stderr, "probe: %s\n", message.c_str());
        return 1;
    }
    // Must be set before the window runs, as the program then asks the factory for its parser.
    theApp.SetInfoParserFactory([] { return new CScheduledParser; });
    // Reading standard input blocks, so it has a thread of its own. That thread touches no window:
    // it hands each line to the window's thread with CallAfter, copied, because the next getline
    // overwrites it. READY is queued the same way and so appears once the event loop is running.
    std::thread commands([] {
        while (!g_started) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        wxTheApp->CallAfter([] { Reply("READY"); });
        std::string line;
        while (std::getline(std::cin, line)) {
            wxTheApp->CallAfter([line] { Handle(line); });
            // Nothing may be queued after "quit", since the application object is about to go.
            if (line == "quit") return;
        }
        // The test has gone: close the window rather than linger.
        wxTheApp->CallAfter([] { Handle("quit"); });
    });
    // The thread may still be blocked in getline when main returns, and destroying a joinable
    // std::thread would terminate the program.
    commands.detach();
    // The cores are the probe's own argument; the monitor sees only its switches.
    std::vector<char*> args{argv[0]};
    // Leaves out argv[1]: "probe 12 -T" is passed on as "probe -T" with a count of 2, the closing
    // null not counted.
    for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    return RunWindowedWith(theApp, static_cast<int>(args.size()) - 1, args.data());
}

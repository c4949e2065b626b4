// The window under Xvfb: the probe runs it on a stand-in query interface with known clocks
// (bus 100 MHz, threshold 34, scale 41; core c at 16, 36, 24, 34, 20, 38 x 100 MHz), and the
// screenshots are checked for the window's size, one graph per core, bar heights and the
// value text's colour. The screenshots stay in the build directory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The probe keeps the same six multipliers, so a change here must be made there too. They cover
// both sides of the threshold of 34: 16, 24 and 20 lie below it, 34 is exactly on it, and 36 and
// 38 need turbo.
constexpr int kScreenW = 1280, kScreenH = 1024;
constexpr int kMultiplier[6] = {16, 36, 24, 34, 20, 38};

// Walks PATH piece by piece and skips empty entries. With "/bin:/usr/bin" (13 characters) the
// first piece ends at 4 and the second starts at 5; there find gives npos, which min turns into
// 13, so start becomes 14 and the loop ends.
bool OnPath(const char* tool) {
    const char* path = std::getenv("PATH");
    std::string all = path ? path : "";
    size_t start = 0;
    while (start <= all.size()) {
        const size_t end = std::min(all.find(':', start), all.size());
        if (end > start && access((all.substr(start, end - start) + "/" + tool).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// The parent's side of a spawned process: in is the write end of its standard input, out the read
// end of its standard output. The default of -1 means nothing runs, and Stop leaves such a Child
// alone.
struct Child {
    pid_t pid = -1;
    int in = -1, out = -1;
};

// Starts argv with its standard input and output on two pipes and env added to the inherited
// environment. A program that cannot be started shows up later: the child exits with 127, its end
// of the pipe closes and ReadLine returns an empty line.
Child Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    int toChild[2], fromChild[2];
    // Close-on-exec keeps these ends out of programs started later; otherwise the probe would
    // inherit the pipes to Xvfb and hold them open. The copies that dup2 makes on 0 and 1 do not
    // carry the flag, so they survive the exec.
    if (pipe2(toChild, O_CLOEXEC) != 0) return {};
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
        close(toChild[0]);
        close(toChild[1]);
        return {};
    }
    // Taken before the fork so that the child can compare it with its own parent.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Xvfb and the probe end with the test, even when it is killed.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died between fork and prctl, the death signal would not come any more; a
        // changed parent id reveals that case.
        if (getppid() != parent) _exit(127);
        dup2(toChild[0], 0);
        dup2(fromChild[1], 1);
        for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) close(fd);
        // putenv stores the pointer and copies nothing, which works here because env stays alive
        // in the child until the exec.
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when the exec failed. _exit skips the exit handlers and stdio buffers that
        // the fork copied from the test process.
        _exit(127);
    }
    // The parent must give up the child's ends: while it held fromChild[1] itself, it would not
    // see end of file when the child dies.
    close(toChild[0]);
    close(fromChild[1]);
    return Child{pid, toChild[1], fromChild[0]};
}

// One line from the child, or "" after the time-out (generous: a slow machine is not a fault).
std::string ReadLine(int fd, int timeoutMs = 60000) {
    // Reads byte by byte so that nothing after the newline is taken from the pipe; a second reply
    // already waiting there stays for the next call. Text received before an end of file or a
    // time-out is returned as it stands.
    std::string line;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        // Waiting in slices of 200 ms lets the loop look at the deadline again. When the child
        // closes its end, poll reports that at once and the read below returns 0, so a dead child
        // does not cost the full time-out.
        if (poll(&p, 1, 200) <= 0) continue;
        char c;
        if (read(fd, &c, 1) != 1) return line;
        if (c == '\n') return line;
        line += c;
    }
    return line;
}

// Asks the child to end, reaps it, closes the pipes and resets c, so that a second call does
// nothing.
void Stop(Child& c) {
    if (c.pid <= 0) return;
    kill(c.pid, SIGTERM);
    int status = 0;
    // A child that does not end on request within 10 s is killed, so the test never hangs here.
    pid_t done = 0;
    // 200 rounds of 50 ms make the 10 s. waitpid gives 0 while the child still runs, and its pid
    // once it is reaped.
    for (int i = 0; i < 200 && (done = waitpid(c.pid, &status, WNOHANG)) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (done == 0) {
        kill(c.pid, SIGKILL);
        waitpid(c.pid, &status, 0);
    }
    if (c.in >= 0) close(c.in);
    if (c.out >= 0) close(c.out);
    c = Child{};
}

// A screenshot as rows from top to bottom with three bytes per pixel. At does no range check, so
// callers keep x and y inside the image.
struct Image {
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
    struct Px { int r, g, b; };
    Px At(int x, int y) const {
        // With w = 1280 the pixel (3, 2) starts at byte (2 * 1280 + 3) * 3 = 7689.
        const size_t i = (static_cast<size_t>(y) * w + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
    bool Is(int x, int y, int r, int g, int b) const {
        const Px p = At(x, y);
        return p.r == r && p.g == g && p.b == b;
    }
};

// Reads a binary PPM with 8 bits per channel and refuses other kinds. img is changed only after
// the whole pixel block has been read.
bool LoadPpm(const std::string& path, Image& img) {
    std::ifstream f(path, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, maxval = 0;
    if (!(f >> magic >> w >> h >> maxval) || magic != "P6" || maxval != 255 || w <= 0 || h <= 0) return false;
    // Exactly one whitespace byte separates the header from the pixels. Skipping more would
    // swallow pixel bytes that happen to have the value of a blank or a newline.
    f.get();
    std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3);
    if (!f.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()))) return false;
    img.w = w;
    img.h = h;
    img.rgb = std::move(rgb);
    return true;
}

// Gives each test its own X server and, after StartProbe, its own probe, which the test drives
// through Ask and looks at through Shot.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
        if (!OnPath("import")) GTEST_SKIP() << "ImageMagick's import is not installed";
        fs::create_directories(VDX_SHOT_DIR);
        // The probe gets this folder as HOME, so that it does not work with the home folder of
        // whoever runs the test.
        home_ = fs::path(VDX_SHOT_DIR) / "home";
        fs::create_directories(home_);
        // -displayfd picks a free display number and writes it to standard output.
        xvfb_ = Spawn({"Xvfb", "-displayfd", "1", "-screen", "0",
                       std::to_string(kScreenW) + "x" + std::to_string(kScreenH) + "x24", "-br", "-nolisten", "tcp"},
                      {});
        // The number also tells that the server is up, since Xvfb writes it when it is ready for
        // clients.
        const std::string number = ReadLine(xvfb_.out, 30000);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        display_ = ":" + number;
    }
    void TearDown() override {
        // The probe goes first because it is a client of the server. googletest also calls
        // TearDown after a skipped SetUp, when both children still hold their defaults.
        Stop(probe_);
        Stop(xvfb_);
    }

    void StartProbe(int cores, bool perThread) {
        std::vector<std::string> argv{VDX_GUI_PROBE, std::to_string(cores)};
        if (perThread) argv.push_back("-T");
        // GDK_BACKEND keeps GTK on the X server started here even when the test is run from a
        // Wayland session.
        probe_ = Spawn(argv, {"DISPLAY=" + display_, "HOME=" + home_.string(), "GDK_BACKEND=x11", "NO_AT_BRIDGE=1"});
        ASSERT_EQ(ReadLine(probe_.out), "READY");
    }
    // Sends one command and waits for its one reply line, which keeps the two sides in step. A
    // failed write gives "", which no expected reply equals.
    std::string Ask(const std::string& command) {
        const std::string line = command + "\n";
        if (write(probe_.in, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "";
        return ReadLine(probe_.out);
    }
    Image Shot(const std::string& name) {
        const std::string path = (fs::path(VDX_SHOT_DIR) / (name + ".ppm")).string();
        const std::string png = (fs::path(VDX_SHOT_DIR) / (name + ".png")).string();
        // The PPM is for the checks and the PNG for a person to look at. They are two captures
        // taken one after the other, not one picture converted.
        std::system(("import -display " + display_ + " -window root -depth 8 ppm:" + path + " 2>/dev/null").c_str());
        std::system(("import -display " + display_ + " -window root " + png + " 2>/dev/null").c_str());
        Image img;
        if (!LoadPpm(path, img)) ADD_FAILURE() << "no screenshot in " << path;
        return img;
    }
    // The window's extent: whatever is not the black root window.
    static void Extent(const Image& img, int& right, int& bottom) {
        // Both values are one past the last coloured pixel, so a last column of 349 gives 350.
        // They equal the window's size only while it sits in the top left corner of the screen.
        right = bottom = 0;
        for (int y = 0; y < img.h; ++y)
            for (int x = 0; x < img.w; ++x)
                if (!img.Is(x, y, 0, 0, 0)) {
                    right = std::max(right, x + 1);
                    bottom = std::max(bottom, y + 1);
                }
    }

    fs::path home_;
    std::string display_;
    Child xvfb_, probe_;
};

// The graph background (0, 0, 64) runs down a graph's first columns, where nothing is drawn.
std::vector<std::pair<int, int>> GraphRuns(const Image& img, int x, int bottom) {
    // Each pair is the first row of a run and the row after its last.
    std::vector<std::pair<int, int>> runs;
    int start = -1;
    // Goes one row past the end so that a run reaching the bottom is closed as well; the test y <
    // bottom comes first and keeps that row from being read.
    for (int y = 0; y <= bottom; ++y) {
        const bool bg = y < bottom && img.Is(x, y, 0, 0, 64);
        if (bg && start < 0) start = y;
        if (!bg && start >= 0) {
            // Short stretches of 20 rows or fewer are not taken for graphs.
            if (y - start > 20) runs.emplace_back(start, y);
            start = -1;
        }
    }
    return runs;
}

struct ValueColour { bool yellow = false, blue = false; };

// Text pixels in the value's place: right of the middle, above the plot.
ValueColour ValueText(const Image& img, int left, int top, int width) {
    ValueColour v;
    for (int y = top; y < top + 19; ++y)
        for (int x = left + width / 2; x < left + width - 10; ++x) {
            const Image::Px p = img.At(x, y);
            // The margins of 30 let smoothed letter edges count too. The background (0, 0, 64) has
            // no red and meets neither condition, but a bar pixel (128, 128, 255) would pass as
            // blue, so the rows read must end above the plot.
            if (p.r > 120 && p.b + 30 < p.r) v.yellow = true;
            if (p.r > 100 && p.b > p.r + 30) v.blue = true;
        }
    return v;
}

}  // namespace

class WindowPerCore : public WindowTest, public ::testing::WithParamInterface<int> {};

TEST_P(WindowPerCore, SizeGraphsBarsAndValueColour) {
    const int cores = GetParam();
    StartProbe(cores, false);
    std::this_thread::sleep_for(std::chrono::seconds(3));  // let the history fill the plot
    const std::string state = Ask("state");
    EXPECT_NE(state.find("title=Verdanix - CPU#"), std::string::npos) << state;
    // The bars on both sides of a field make the match exact: "|graphs=2|" is not found in
    // "|graphs=24|".
    EXPECT_NE(state.find("|size=350x" + std::to_string(120 * cores) + "|"), std::string::npos) << state;
    EXPECT_NE(state.find("|min=" + std::to_string(70 * cores) + "|"), std::string::npos) << state;
    EXPECT_NE(state.find("|graphs=" + std::to_string(cores) + "|"), std::string::npos) << state;

    const Image img = Shot("cores" + std::to_string(cores));
    int right = 0, bottom = 0;
    Extent(img, right, bottom);
    EXPECT_EQ(right, 350);
    EXPECT_EQ(bottom, 120 * cores);

    const std::vector<std::pair<int, int>> runs = GraphRuns(img, 3, bottom);
    ASSERT_EQ(static_cast<int>(runs.size()), cores);
    // Graphs 346 wide, h = (cy - 10) / n (or less, so that n graphs and their gaps fit).
    const int cy = 120 * cores;
    // For 2 cores cy is 240 and h = min(115, 117) = 115; for 6 cores cy is 720 and h = min(118,
    // 117) = 117, where the second term decides.
    const int h = std::min((cy - 10) / cores, (cy - 2 - 2 * cores) / cores);
    for (int c = 0; c < cores; ++c) {
        const int top = runs[static_cast<size_t>(c)].first;
        EXPECT_EQ(top, 2 + c * (h + 2)) << c;
        // Newest bar 5 pixels wide ending 5 left of the plot's right edge (346 - 10 - 5).
        const int plotBottom = top + h - 10;
        // p is the number of pixels per percent. With h = 115 it is 0.85; core 0 gives 1600 / 41 =
        // 39 percent and a bar of 33 pixels, while core 1 gives 87, is held at tp = 82 and gets
        // 69. The divisions and casts must cut off as the drawing does, or the heights differ by a
        // pixel.
        const float p = static_cast<float>((h - 30) * 0.01);
        const int entry = kMultiplier[c] * 100 / 41;
        const int tp = 34 * 100 / 41;
        const int barHeight = static_cast<int>(p * static_cast<float>(std::min(entry, tp)));
        const int x = 2 + 333;
        // Counts upwards from the plot's bottom and stops at the first other colour, so the turbo
        // steps above are not included.
        int bar = 0;
        int y = plotBottom - 1;
        while (y > top && img.Is(x, y, 128, 128, 255)) ++bar, --y;
        EXPECT_EQ(bar, barHeight) << "core " << c;
        // Above the threshold the turbo steps follow: one of u - 2 pixels per multiplier unit,
        // or, with u of 2 or less, one step for the whole excess.
        const int over = std::max(kMultiplier[c] - 34, 0);
        // At the heights tested here, 115 and 117, u is 2, so the whole excess is one step. Core 1
        // of 2 has an excess of 87 - 82 = 5 percent, which is 4 pixels, less 2 gives 2.
        const int u = static_cast<int>(p * 100.0f / 41.0f);
        const int excess = std::max(entry - tp, 0);
        const int steps = u >= 3 ? over * (u - 2) : (over ? std::max(static_cast<int>(p * static_cast<float>(excess)) - 2, 0) : 0);
        int stepPixels = 0;
        // Adds up pixels of the step colour over the column instead of following a run, because
        // separate steps would have gaps between them.
        for (int yy = top + 21; yy < plotBottom; ++yy) stepPixels += img.Is(x, yy, 255, 255, 128);
        EXPECT_EQ(stepPixels, steps) << "core " << c << " u " << u;
        const ValueColour v = ValueText(img, 2, top, 346);
        // Core 3 runs at exactly 34 and must be blue: the value turns yellow only above the
        // threshold.
        EXPECT_EQ(v.yellow, kMultiplier[c] > 34) << "core " << c;
        EXPECT_EQ(v.blue, kMultiplier[c] <= 34) << "core " << c;
    }
    EXPECT_EQ(Ask("quit"), "OK quit");
}

INSTANTIATE_TEST_SUITE_P(Cores, WindowPerCore, ::testing::Values(2, 4, 6));

// Sixteen graphs at 120 pixels would need 1920, more than the 1024 the screen has, so both limits
// are reached in one run.
TEST_F(WindowTest, SixteenGraphsAtMostAndTheScreenCapsTheHeight) {
    StartProbe(12, true);  // 24 logical processors, one graph each: 16 shown
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const std::string state = Ask("state");
    EXPECT_NE(state.find("|graphs=16|"), std::string::npos) << state;
    EXPECT_NE(state.find("|size=350x" + std::to_string(kScreenH) + "|"), std::string::npos) << state;
    const Image img = Shot("threads24");
    int right = 0, bottom = 0;
    Extent(img, right, bottom);
    EXPECT_EQ(bottom, kScreenH);
    EXPECT_EQ(GraphRuns(img, 3, bottom).size(), 16u);
    EXPECT_EQ(Ask("quit"), "OK quit");
}

TEST_F(WindowTest, PopupMenuStatesFollowViewAndTurbo) {
    StartProbe(2, false);
    std::string menu = Ask("menu");
    // The whole reply is compared, so the order, the ids, the grey marks and the check marks are
    // all fixed by this text.
    EXPECT_EQ(menu,
              "OK menu |&View 32780:Clock Speeds(check) 32781:Multipliers |&Logs 32778:Start Recording "
              "32776:Stop Recording |&Turbo 32783:Enabled(check) 32784:Disabled |- |&About Verdanix 32773");
    EXPECT_EQ(Ask("command 32781"), "OK command");  // Multipliers
    EXPECT_EQ(Ask("command 32784"), "OK command");  // Turbo disabled
    // The probe builds the menu anew for each request, so this reply shows the state after both
    // commands.
    menu = Ask("menu");
    EXPECT_NE(menu.find("32780:Clock Speeds 32781:Multipliers(check)"), std::string::npos) << menu;
    EXPECT_NE(menu.find("32783:Enabled 32784:Disabled(check)"), std::string::npos) << menu;
    EXPECT_NE(Ask("state").find("|view=1|"), std::string::npos);
    EXPECT_EQ(Ask("quit"), "OK quit");
}

TEST_F(WindowTest, F5TogglesRecordingAndTheTitleFollows) {
    StartProbe(2, false);
    std::string state = Ask("state");
    const size_t at = state.find("title=");
    // Cuts out the text between "title=" (6 characters) and the next bar. In "OK state title=AB|"
    // at is 9 and the bar is at 17, which leaves 17 - 9 - 6 = 2 characters.
    const std::string title = state.substr(at + 6, state.find('|', at) - at - 6);
    ASSERT_EQ(title.rfind("Verdanix - CPU#", 0), 0u) << state;
    EXPECT_EQ(Ask("f5"), "OK f5");
    state = Ask("state");
    EXPECT_NE(state.find("title=" + title + " (recording)|"), std::string::npos) << state;
    EXPECT_NE(state.find("|rec=1|"), std::string::npos) << state;
    EXPECT_EQ(Ask("f5"), "OK f5");
    state = Ask("state");
    // The bar directly after the title proves that the suffix has gone again.
    EXPECT_NE(state.find("title=" + title + "|"), std::string::npos) << state;
    EXPECT_NE(state.find("|rec=0|"), std::string::npos) << state;
    EXPECT_EQ(Ask("quit"), "OK quit");
}

TEST_F(WindowTest, AboutBoxShowsTheVersion) {
    StartProbe(2, false);
    EXPECT_EQ(Ask("about"), "OK about");
    // The probe answers before it opens the box, so the reply does not mean that the box is on the
    // screen yet.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Shot("about");
    const std::string about = Ask("closeabout");
    // Compares only the beginning, because the box's size that follows depends on the fonts.
    EXPECT_EQ(about.rfind("OK about title=About Verdanix|text=Verdanix Version 1.04|", 0), 0u) << about;
    EXPECT_EQ(Ask("quit"), "OK quit");
}

// The CSV log: line format, file names, streaming to a partial file and its failures.
#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <clocale>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "app/recording.h"
#include "app_fixture.h"

namespace apptest {
namespace {

// Fills the cells from the first on. Those not listed keep the initial value of CTRecordItem,
// which is written as nothing: an empty list gives a bare line end.
CTRecordItem Row(std::initializer_list<float> values) {
    CTRecordItem row;
    int i = 0;
    for (float v : values) row.m_fValues[i++] = v;
    return row;
}

struct LineCase {
    CTRecordItem row;
    const char* line;
};

TEST(RecordLineTest, OneDecimalSemicolonsAndCrLf) {
    // An empty cell loses its semicolon as well, so the later values move to the left and a
    // column's position does not tell which cell it came from. Zero is a value and is written as
    // 0.0.
    const LineCase cases[] = {
        {Row({3400.0f, 1600.0f, 3400.0f, 1600.0f}), "3400.0;1600.0;3400.0;1600.0;\r\n"},
        {Row({3400.0f, -1.0f, 3400.0f, 1600.0f}), "3400.0;3400.0;1600.0;\r\n"},  // empty cell left out
        {Row({}), "\r\n"},
        {Row({9.5f, 2666.66f, 0.0f, 34.0f}), "9.5;2666.7;0.0;34.0;\r\n"},
    };
    for (const LineCase& c : cases) EXPECT_EQ(FormatRecordLine(c.row), c.line);
    CTRecordItem last;
    // A value in cell 31 alone still appears, which shows that the formatting goes through all the
    // cells up to that one.
    last.m_fValues[31] = 1200.0f;
    EXPECT_EQ(FormatRecordLine(last), "1200.0;\r\n");
}

TEST(RecordLineTest, PointWhateverTheLocale) {
    // German and French use a decimal comma, so formatting that followed the locale would give
    // "1600,5;" here.
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "C.UTF-8"};
    for (const char* name : names) {
        // Locales that are not installed are passed over.
        if (std::setlocale(LC_ALL, name) == nullptr) continue;
        EXPECT_EQ(FormatRecordLine(Row({1600.5f})), "1600.5;\r\n") << name;
    }
    // The locale belongs to the whole process and would otherwise carry over into later tests.
    std::setlocale(LC_ALL, "C");
}

TEST(RecordNameTest, PackageAndUtcTimeWithoutYear) {
    char path[512];
    platform::SystemTime t;
    t.year = 2013, t.month = 12, t.day = 31, t.hour = 23, t.minute = 59, t.second = 59;
    ASSERT_EQ(FormatLogPath(path, sizeof path, "/opt/verdanix", 1, t), 1);
    EXPECT_STREQ(path, "/opt/verdanix/logs/vdnx_cpu1_12_31_23_59_59.csv");
    t.month = 1, t.day = 2, t.hour = 3, t.minute = 4, t.second = 5;
    // A folder written with backslashes is continued with backslashes, one with slashes with
    // slashes. Fields of one digit are padded to two.
    ASSERT_EQ(FormatLogPath(path, sizeof path, "C:\\Program Files\\Verdanix", 0, t), 1);
    EXPECT_STREQ(path, "C:\\Program Files\\Verdanix\\logs\\vdnx_cpu0_01_02_03_04_05.csv");
    ASSERT_EQ(FormatLogFolder(path, sizeof path, "/opt/verdanix"), 1);
    EXPECT_STREQ(path, "/opt/verdanix/logs");
    // 520 characters cannot fit the buffer of 512. The result is then 0 and the path is emptied,
    // so neither a cut name nor the earlier one is left to be used by mistake.
    const std::string tooLong(520, 'a');
    EXPECT_EQ(FormatLogPath(path, sizeof path, tooLong.c_str(), 0, t), 0);
    EXPECT_STREQ(path, "");
}

class RecordLogTest : public AppTest {};

TEST_F(RecordLogTest, RowsAreOnDiskBeforeRecordingStops) {
    CRecordLog log;
    log.Start(folder_.c_str(), 0);
    const std::string partial = log.PartialPath();
    ASSERT_FALSE(partial.empty());
    log.Append(Row({3400.0f, 1600.0f}));
    log.Append(Row({-1.0f, 1600.0f}));
    std::vector<std::string> parts = Logs(".part");
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(Read(parts[0]), "3400.0;1600.0;\r\n1600.0;\r\n");
    // RowsInMemory counts only the rows not yet on disk, while RowCount below counts all that were
    // recorded.
    EXPECT_EQ(log.RowsInMemory(), 0u);
    ASSERT_EQ(log.Write(), 1);
    EXPECT_TRUE(Logs(".part").empty());
    std::vector<std::string> logs = Logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].rfind("vdnx_cpu0_", 0), 0u);
    // The fixed length shows that no number was added to the name, as happens when a partial file
    // is already there.
    EXPECT_EQ(logs[0].size(), std::strlen("vdnx_cpu0_12_31_23_59_59.csv"));
    EXPECT_EQ(Read(logs[0]), "3400.0;1600.0;\r\n1600.0;\r\n");
    log.Append(Row({1.0f}));  // stopped: ignored
    EXPECT_EQ(log.RowCount(), 2u);
}

TEST_F(RecordLogTest, StoppingWithoutRowsWritesAnEmptyFile) {
    CRecordLog log;
    log.Start(folder_.c_str(), 3);
    ASSERT_EQ(log.Write(), 1);
    std::vector<std::string> logs = Logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].rfind("vdnx_cpu3_", 0), 0u);
    EXPECT_EQ(Read(logs[0]), "");
}

TEST_F(RecordLogTest, UnwritableFolderKeepsTheRowsInMemory) {
    CRecordLog log;
    const std::string missing = folder_ + "/no/such/folder";
    log.Start(missing.c_str(), 0);
    // An empty partial path is the sign that no file could be opened. Append still accepts rows
    // and keeps them in memory.
    EXPECT_TRUE(log.PartialPath().empty());
    log.Append(Row({3400.0f}));
    log.Append(Row({1600.0f}));
    // A failed Write does not discard the rows; they stay until the next Start.
    EXPECT_EQ(log.Write(), 0);
    EXPECT_EQ(log.RowsInMemory(), 2u);
    log.Start(missing.c_str(), 0);  // a new recording drops them
    EXPECT_EQ(log.RowsInMemory(), 0u);
}

// The log names of this second and the next few, in UTC as the recording takes them.
std::vector<std::string> NamesFromNow(const std::string& folder, int seconds) {
    std::vector<std::string> names;
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    // The test cannot know in which second the log takes its name, so callers get the names of
    // several seconds in a row.
    for (int k = 0; k < seconds; ++k) {
        const std::time_t at = now + k;
        std::tm tm{};
        ::gmtime_r(&at, &tm);
        platform::SystemTime t;
        // tm_mon counts from 0, the file name from 1. The year is not set because the name does
        // not contain it.
        t.month = std::uint16_t(tm.tm_mon + 1), t.day = std::uint16_t(tm.tm_mday);
        t.hour = std::uint16_t(tm.tm_hour), t.minute = std::uint16_t(tm.tm_min), t.second = std::uint16_t(tm.tm_sec);
        char path[512];
        EXPECT_EQ(FormatLogPath(path, sizeof path, folder.c_str(), 0, t), 1);
        names.push_back(path);
    }
    return names;
}

// Binary mode keeps CR LF as given. The temporary stream closes at the end of the statement, so
// the text is on disk on return; the folder must exist already.
void WriteText(const std::string& path, const char* text) { std::ofstream(path, std::ios::binary) << text; }

// A write that stops part-way (the file size limit stands in for a full disk) must not
// leave that line's front twice in the log once there is room again.
TEST_F(RecordLogTest, FullDiskWritesEveryByteOnce) {
    CRecordLog log;
    log.Start(folder_.c_str(), 0);
    ASSERT_FALSE(log.PartialPath().empty());
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write fail with an error, so this has to come before the limit is set.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // Only the soft limit is lowered, so it can be raised again without privileges.
    limited.rlim_cur = 30;  // three lines of 9 bytes and 3 bytes of the fourth
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    for (int i = 0; i < 6; ++i) log.Append(Row({1000.0f + float(i)}));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    // Rows four to six: the fourth counts as unwritten although 3 of its 9 bytes are on disk.
    EXPECT_EQ(log.RowsInMemory(), 3u);
    // With the limit gone, Write has to go on at the fourth byte of "1003.0;". Starting that line
    // over would give "1001003.0;".
    ASSERT_EQ(log.Write(), 1);
    std::vector<std::string> logs = Logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(Read(logs[0]), "1000.0;\r\n1001.0;\r\n1002.0;\r\n1003.0;\r\n1004.0;\r\n1005.0;\r\n");
}

// What a killed run or a failed rename left behind is never emptied by the next recording.
TEST_F(RecordLogTest, LeftPartialFilesAreKept) {
    // WriteText cannot create folders, and Start, which comes later, has not made this one yet.
    std::filesystem::create_directories(folder_ + "/logs");
    // Names for three seconds are taken, so Start meets a left file even if the clock moves on in
    // between.
    const std::vector<std::string> names = NamesFromNow(folder_, 3);
    for (const std::string& n : names) WriteText(n + ".part", "3400.0;\r\n");
    CRecordLog log;
    log.Start(folder_.c_str(), 0);
    const std::string partial = log.PartialPath();
    ASSERT_FALSE(partial.empty());
    // The taken name leads to a numbered one, here with 1.
    EXPECT_EQ(partial.substr(partial.size() - 7), ".1.part");
    log.Append(Row({1600.0f}));
    ASSERT_EQ(log.Write(), 1);
    for (const std::string& n : names)
        EXPECT_EQ(Read(std::filesystem::path(n).filename().string() + ".part"), "3400.0;\r\n");
    // Write moved its own partial file away; the left ones keep their old row.
    EXPECT_FALSE(std::filesystem::exists(partial));
}

TEST_F(RecordLogTest, FailedRenameKeepsThePartialFile) {
    CRecordLog log;
    log.Start(folder_.c_str(), 0);
    const std::string partial = log.PartialPath();
    ASSERT_FALSE(partial.empty());
    log.Append(Row({3400.0f, 1600.0f}));
    // A folder in the log's place cannot be replaced by a file.
    for (const std::string& n : NamesFromNow(folder_, 4)) std::filesystem::create_directories(n + "/x");
    EXPECT_EQ(log.Write(), 0);
    // The row was on disk before the rename was tried, so the failure costs only the final name,
    // not the data.
    EXPECT_EQ(Read(std::filesystem::path(partial).filename().string()), "3400.0;1600.0;\r\n");
}

}  // namespace
}  // namespace apptest

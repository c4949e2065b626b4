/*
 * Formats recorded rows as CSV text and brings them to disk, keeping in memory what a write could
 * not place. Start opens a partial file, Append sends each line there or to pending_, and Write
 * flushes pending_ and gives the file its final name. Rows appended before Start or after Write
 * are dropped. The public methods share one mutex, while CloseFile and WriteLines take no lock and
 * count on the caller holding it; only the destructor calls CloseFile without it.
 */
#include "app/recording.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace {

// The folder text's own separator, so that a Windows path stays a Windows path.
char Separator(const char* folder) {
    // "C:\app" gives a backslash; a folder with both kinds, or with neither, gives '/'.
    return (std::strchr(folder, '\\') != nullptr && std::strchr(folder, '/') == nullptr) ? '\\' : '/';
}

template <class... Args>
int Format(char* out, std::size_t size, const char* format, Args... args) {
    // snprintf returns the length the whole text needs, so n >= size means it was cut. The buffer
    // is then emptied, so that a shortened path is not used by mistake.
    const int n = std::snprintf(out, size, format, args...);
    if (n < 0 || std::size_t(n) >= size) {
        if (size > 0) out[0] = '\0';
        return 0;
    }
    return 1;
}

// Writes text; on failure (disk full) cuts what did reach the file from its front, so that
// a later attempt writes every byte once.
bool WriteAll(platform::Handle file, std::string& text) {
    std::uint32_t written = 0;
    // A call that succeeds but writes too few bytes counts as a failure as well: with 4 of 10
    // bytes written, the last 6 stay in text.
    if (platform::Current().WriteFile(file, text.data(), std::uint32_t(text.size()), &written) &&
        written == text.size())
        return true;
    text.erase(0, written < text.size() ? written : text.size());
    return false;
}

// Partial files left by a killed run or a failed rename are never reused.
constexpr int kPartialNames = 100;

}  // namespace

// An empty cell leaves no empty field, so later values move left: 45.0, -1.0, 800.5 and otherwise
// empty cells give "45.0;800.5;". A row with no values is a bare line end.
std::string FormatRecordLine(const CTRecordItem& row) {
    std::string line;
    for (float value : row.m_fValues) {
        if (!IsNotEmptyValue(value)) continue;
        char field[64];
        // One byte is held back for the ';'. The largest finite float takes 39 digits, the point
        // and one decimal, which fits easily.
        auto r = std::to_chars(field, field + sizeof field - 1, double(value), std::chars_format::fixed, 1);
        if (r.ec != std::errc()) continue;
        *r.ptr++ = ';';
        line.append(field, r.ptr);
    }
    line += "\r\n";
    return line;
}

int FormatLogFolder(char* out, std::size_t size, const char* appFolder) {
    return Format(out, size < 512 ? size : 512, "%s%clogs", appFolder, Separator(appFolder));
}

// For folder "/opt/v", package 0 and 5 March 14:07:09 the text is
// "/opt/v/logs/vdnx_cpu0_03_05_14_07_09.csv".
int FormatLogPath(char* out, std::size_t size, const char* appFolder, int package, const platform::SystemTime& utc) {
    const char s = Separator(appFolder);
    return Format(out, size < 512 ? size : 512, "%s%clogs%cvdnx_cpu%d_%02d_%02d_%02d_%02d_%02d.csv", appFolder, s, s,
                  package, int(utc.month), int(utc.day), int(utc.hour), int(utc.minute), int(utc.second));
}

CRecordLog::~CRecordLog() { CloseFile(); }

// Resetting file_ makes a second call harmless, as when the destructor runs after Write.
void CRecordLog::CloseFile() {
    if (file_ != platform::kInvalidHandle) platform::Current().CloseHandle(file_);
    file_ = platform::kInvalidHandle;
}

void CRecordLog::Start(const char* appFolder, int package) {
    std::lock_guard<std::mutex> lock(mutex_);
    CloseFile();
    pending_.clear();
    rows_ = 0;
    started_ = true;
    package_ = package;
    std::snprintf(folder_, sizeof folder_, "%s", appFolder);
    platform::Platform& p = platform::Current();
    char logs[512];
    platform::SystemTime utc;
    p.GetSystemTime(utc);
    // Stays false on the early return below, so that Append then collects the rows in memory.
    streaming_ = false;
    partial_[0] = '\0';
    // The partial file carries the start time, so that a killed run's rows are not
    // replaced by the next recording.
    if (!FormatLogFolder(logs, sizeof logs, folder_) || !FormatLogPath(partial_, sizeof partial_ - 8, folder_, package, utc))
        return;
    p.CreateDirectory(logs);
    // FormatLogPath was given 8 bytes less than the buffer, so base is at most 503. The longest
    // suffix, ".99.part", brings that to 511 characters and leaves room for the terminator.
    const std::size_t base = std::strlen(partial_);
    for (int n = 0; n < kPartialNames && file_ == platform::kInvalidHandle; ++n) {
        if (n == 0) std::snprintf(partial_ + base, sizeof partial_ - base, ".part");
        else std::snprintf(partial_ + base, sizeof partial_ - base, ".%d.part", n);
        // kCreateNew refuses an existing file, which protects the rows of an earlier run; the loop
        // then tries the next number.
        file_ = p.CreateFile(partial_, platform::kGenericWrite, platform::kFileShareRead, platform::kCreateNew,
                             platform::kFileAttributeNormal);
        // Only a taken name is worth another try; after any other error the rows go to memory.
        if (file_ == platform::kInvalidHandle && platform::GetLastError() != platform::kErrorFileExists) break;
    }
    streaming_ = file_ != platform::kInvalidHandle;
    if (!streaming_) partial_[0] = '\0';
}

void CRecordLog::Append(const CTRecordItem& row) {
    std::string line = FormatRecordLine(row);
    std::lock_guard<std::mutex> lock(mutex_);
    // Tested under the lock, since Write may have ended the recording while the line was being
    // formatted.
    if (!started_) return;
    ++rows_;
    // Once a write failed (disk full), every later row waits in memory, in order.
    if (streaming_ && WriteAll(file_, line)) return;
    // After a failed write, line holds just the part that is not on disk, so the first entry of
    // pending_ continues where the file stops.
    streaming_ = false;
    pending_.push_back(std::move(line));
}

int CRecordLog::WriteLines(platform::Handle file, std::size_t from) {
    for (std::size_t i = from; i < pending_.size(); ++i)
        if (!WriteAll(file, pending_[i])) {
            // A failure at index 2 of 5 leaves three entries, the first already cut by WriteAll to
            // its unwritten rest.
            pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(i));
            return 0;
        }
    pending_.clear();
    return 1;
}

int CRecordLog::Write() {
    std::lock_guard<std::mutex> lock(mutex_);
    started_ = false;
    platform::Platform& p = platform::Current();
    platform::SystemTime utc;
    p.GetSystemTime(utc);
    char logs[512], path[512];
    if (!FormatLogFolder(logs, sizeof logs, folder_) || !FormatLogPath(path, sizeof path, folder_, package_, utc))
        return 0;
    p.CreateDirectory(logs);
    if (file_ != platform::kInvalidHandle) {
        // The file already holds the earlier rows, so the waiting lines follow in order. If they
        // still do not fit, the file is renamed all the same and the result is 0.
        const int complete = WriteLines(file_, 0);
        // The handle was opened without delete sharing, and Windows does not rename a file while
        // such a handle is open.
        CloseFile();
        // Without the rename the partial file keeps the rows.
        if (!p.MoveFileEx(partial_, path, platform::kMoveFileReplaceExisting)) return 0;
        partial_[0] = '\0';
        return complete;
    }
    platform::Handle file = p.CreateFile(path, platform::kGenericWrite, 0, platform::kCreateAlways,
                                         platform::kFileAttributeNormal);
    if (file == platform::kInvalidHandle) return 0;
    const int complete = WriteLines(file, 0);
    p.CloseHandle(file);
    return complete;
}

std::size_t CRecordLog::RowCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return rows_;
}

// Counts entries, so a row that is partly on disk is included.
std::size_t CRecordLog::RowsInMemory() {
    std::lock_guard<std::mutex> lock(mutex_);
    return pending_.size();
}

std::string CRecordLog::PartialPath() {
    std::lock_guard<std::mutex> lock(mutex_);
    return partial_;
}

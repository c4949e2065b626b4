// Recorded rows and the CSV log: one line per row, one "%.1f;" field per non-empty cell,
// CR LF line ends. Rows are streamed to a partial file as they are recorded, which is
// renamed to the log's name when recording stops, so a killed run keeps its rows.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"

class CTRecordItem {
public:
    static constexpr int kCells = 32;
    CTRecordItem() {
        for (float& c : m_fValues) c = -1.0f;
    }
    virtual ~CTRecordItem() = default;
    float m_fValues[kCells];
};

// A cell of -1.0 is empty and is not written.
inline bool IsNotEmptyValue(float value) { return value != -1.0f; }

// One CSV line of a row, with its CR LF; the point is '.' whatever the locale.
std::string FormatRecordLine(const CTRecordItem& row);

// "<folder><sep>logs" and "<folder><sep>logs<sep>vdnx_cpu%d_%02d_%02d_%02d_%02d_%02d.csv"
// (month, day, hour, minute, second). 1, or 0 when the text would not fit 511 characters.
int FormatLogFolder(char* out, std::size_t size, const char* appFolder);
int FormatLogPath(char* out, std::size_t size, const char* appFolder, int package, const platform::SystemTime& utc);

class CRecordLog {
public:
    CRecordLog() = default;
    // A partial file still open stays on disk as it is.
    ~CRecordLog();
    CRecordLog(const CRecordLog&) = delete;
    CRecordLog& operator=(const CRecordLog&) = delete;

    // Drops the earlier rows and opens the partial file; without it, rows are kept in
    // memory until Write.
    void Start(const char* appFolder, int package);
    // Appends a row while started.
    void Append(const CTRecordItem& row);
    // Ends the recording and writes the log named after the current UTC time. 1 when
    // the log is on disk; 0 leaves the rows that are not on disk in memory.
    int Write();

    std::size_t RowCount();
    std::size_t RowsInMemory();
    // The partial file's path while started (empty without one).
    std::string PartialPath();

private:
    int WriteLines(platform::Handle file, std::size_t from);
    void CloseFile();

    std::mutex mutex_;
    bool started_ = false;
    platform::Handle file_ = platform::kInvalidHandle;
    bool streaming_ = false;  // every row so far is in the file
    char folder_[512] = {};
    char partial_[512] = {};
    int package_ = -1;
    std::size_t rows_ = 0;
    std::vector<std::string> pending_;  // lines not on disk, oldest first
};

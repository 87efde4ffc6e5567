#pragma once

#include "diag/LogFormatter.h"

#include <spdlog/sinks/sink.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// The log's file: UTF-8 lines, one write call each. The first line of a run rolls a non-empty
// file left by an earlier run away, so every run starts a fresh file with a byte-order mark and
// the start banner; a file larger than the threshold rolls before the next line. Rolled files are
// numbered stem.1.ext, stem.2.ext, ... up to the configured count. Thread-safe.
class LogFileAppender final : public spdlog::sinks::sink
{
public:
    // A hand-edited "maxFiles" of millions would make every roll walk millions of names.
    static constexpr int kMaxFilesLimit = 1000;
    // How often a write looks whether its file is still there (a deleted folder is made again).
    static constexpr std::chrono::seconds kCheckInterval{1};
    // The clock of that rule (tests give one they move themselves).
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // maxBytes below 1000 counts as 1000; maxFiles below 1 as 1 (the file never rolls by size),
    // above kMaxFilesLimit as kMaxFilesLimit. The folder is made readable by its owner only, and so
    // are the files.
    LogFileAppender(std::string fileName, std::int64_t maxBytes, int maxFiles,
                    Clock clock = &std::chrono::steady_clock::now);
    ~LogFileAppender() override;
    LogFileAppender(const LogFileAppender&) = delete;
    LogFileAppender& operator=(const LogFileAppender&) = delete;

    // The file is locked by the writer that has it; a line written while another process holds it
    // is dropped. A run that starts while the previous one is still ending (a restart after a
    // crash) waits up to limit at its first line for that process to let go, so its own first
    // lines are kept. Call before the first line.
    void WaitForEarlierWriter(std::chrono::milliseconds limit);

    void write(const LogRecord& record);

    // The name of file number n: n = 0 is the file itself, n > 0 is stem.n.ext.
    [[nodiscard]] std::string FileName(int number) const;

    // spdlog's sink interface.
    void log(const spdlog::details::log_msg& message) override;
    void flush() override { }
    void set_pattern(const std::string&) override { }
    void set_formatter(std::unique_ptr<spdlog::formatter>) override { }

private:
    void OpenLogFile(bool mayRoll);
    // Locks m_fd, waiting as WaitForEarlierWriter allowed.
    bool TakeLock();
    void RollLogFiles();
    void ReopenIfGone();
    // The n of the stem.n.ext files there are now, highest first.
    [[nodiscard]] std::vector<int> RolledNumbers() const;
    void WriteBytes(std::string_view bytes);

    std::mutex m_mutex;
    int m_fd = -1;
    std::int64_t m_size = -1;
    const std::int64_t m_maxBytes;
    const int m_lastFileNumber;
    std::string m_stem;
    std::string m_extension; // with its leading "."; empty when the name has none
    bool m_firstWrite = true;
    std::chrono::milliseconds m_lockPatience{0};
    const Clock m_clock;
    std::chrono::steady_clock::time_point m_lastCheck;
    LogFormatter m_formatter;
    std::string m_line;
};

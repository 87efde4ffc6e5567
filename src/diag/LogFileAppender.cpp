#include "diag/LogFileAppender.h"

#include "diag/LogFolder.h"
#include "diag/SpdlogLevels.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

} // namespace

LogFileAppender::LogFileAppender(std::string fileName, std::int64_t maxBytes, int maxFiles, Clock clock)
    : m_maxBytes(std::max<std::int64_t>(maxBytes, 1000))
    , m_lastFileNumber(std::clamp(maxFiles, 1, kMaxFilesLimit) - 1)
    , m_clock(std::move(clock))
{
    const auto slash = fileName.rfind('/');
    const auto dot = fileName.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        m_stem = fileName.substr(0, dot);
        m_extension = fileName.substr(dot);
    } else {
        m_stem = std::move(fileName);
    }
}

LogFileAppender::~LogFileAppender()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

std::string LogFileAppender::FileName(int number) const
{
    if (number == 0) {
        return m_stem + m_extension;
    }
    return m_stem + '.' + std::to_string(number) + m_extension;
}

void LogFileAppender::log(const spdlog::details::log_msg& message)
{
    write({message.time, SpdlogLevels::ToSeverity(message.level),
           static_cast<std::uint64_t>(message.thread_id),
           message.source.funcname != nullptr ? message.source.funcname : "", message.source.line,
           std::string_view(message.payload.data(), message.payload.size())});
}

void LogFileAppender::write(const LogRecord& record)
{
    const std::lock_guard lock(m_mutex);
    if (m_firstWrite) {
        OpenLogFile(true);
        m_firstWrite = false;
        m_lastCheck = m_clock();
    } else if (m_lastFileNumber > 0 && m_size != -1 && m_size > m_maxBytes) {
        RollLogFiles();
    } else if (const auto now = m_clock(); now - m_lastCheck >= kCheckInterval) {
        m_lastCheck = now;
        ReopenIfGone();
    }
    m_line.clear();
    m_formatter.format(record, m_line);
    WriteBytes(m_line);
}

void LogFileAppender::WriteBytes(std::string_view bytes)
{
    if (m_fd < 0) {
        return;
    }
    ssize_t written = 0;
    do {
        written = ::write(m_fd, bytes.data(), bytes.size());
    } while (written < 0 && errno == EINTR);
    if (written > 0) {
        m_size += written;
    }
}

void LogFileAppender::ReopenIfGone()
{
    // A file whose last name was removed (its folder deleted, or the file itself) takes lines
    // nobody will ever read; without a file, the folder may be writable again.
    struct stat status = {};
    if (m_fd >= 0 && ::fstat(m_fd, &status) == 0 && status.st_nlink > 0) {
        return;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    // Only the log's own folder is made again: when its parent has gone too, the whole application
    // folder has (an update replaced this version while it ends), and its lines have no place.
    const std::filesystem::path folder = std::filesystem::path(FileName(0)).parent_path();
    if (!folder.empty()) {
        ::mkdir(folder.c_str(), 0700);
    }
    OpenLogFile(false);
    if (m_size == 0) {
        // Made again: it starts as the run's first file did.
        WriteBytes(kBom);
        WriteBytes(LogFormatter::header());
    }
}

void LogFileAppender::OpenLogFile(bool mayRoll)
{
    const std::string path = FileName(0);
    // A missing folder would silently cost the whole run's log: at the run's first line, create it
    // with its parents.
    if (mayRoll) {
        LogFolder::MakeFolders(std::filesystem::path(path).parent_path());
    }

    // Never through a link, and only into a plain file of this user's with no other name: whoever
    // could put those there would get the lines, or a change of mode of their choosing.
    m_fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600);
    struct stat status = {};
    if (m_fd >= 0 && (::fstat(m_fd, &status) != 0 || !S_ISREG(status.st_mode) ||
                      status.st_uid != ::geteuid() || status.st_nlink != 1)) {
        ::close(m_fd);
        m_fd = -1;
    }
    // A file an older version made readable by everyone is the user's alone from now on.
    if (m_fd >= 0) {
        ::fchmod(m_fd, 0600);
    }
    // The file is ours alone while we write it, as a second writer would interleave lines.
    if (m_fd >= 0 && !TakeLock()) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_size = m_fd >= 0 ? ::lseek(m_fd, 0, SEEK_END) : -1;
    if (m_size < 0 || !m_firstWrite) {
        return;
    }
    if (m_size == 0) {
        WriteBytes(kBom);
        WriteBytes(LogFormatter::header());
    } else if (mayRoll) {
        RollLogFiles();
    } else {
        // The earlier run's file could not be rolled away: mark where this run starts.
        WriteBytes(LogFormatter::header());
    }
}

void LogFileAppender::WaitForEarlierWriter(std::chrono::milliseconds limit)
{
    const std::lock_guard lock(m_mutex);
    m_lockPatience = limit;
}

bool LogFileAppender::TakeLock()
{
    // The patience is for the run's first open only: a writer still there after it keeps the file.
    const auto deadline = std::chrono::steady_clock::now() + std::exchange(m_lockPatience, {});
    while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void LogFileAppender::RollLogFiles()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    // Only the files there are move up, highest first: one look at the folder, not one rename per
    // possible number.
    std::remove(FileName(m_lastFileNumber).c_str());
    for (const int n : RolledNumbers()) {
        if (n < m_lastFileNumber) {
            std::rename(FileName(n).c_str(), FileName(n + 1).c_str());
        }
    }
    std::rename(FileName(0).c_str(), FileName(1).c_str());
    OpenLogFile(false);
    m_firstWrite = false;
}

std::vector<int> LogFileAppender::RolledNumbers() const
{
    const std::filesystem::path stem(m_stem);
    const std::string prefix = stem.filename().string() + '.';
    std::vector<int> numbers;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(stem.parent_path().empty() ? "." : stem.parent_path(), error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() <= prefix.size() + m_extension.size() || !name.starts_with(prefix) ||
            !name.ends_with(m_extension)) {
            continue;
        }
        const std::string digits =
            name.substr(prefix.size(), name.size() - prefix.size() - m_extension.size());
        if (digits.size() > 9 || digits.front() == '0' ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        numbers.push_back(std::stoi(digits));
    }
    std::sort(numbers.rbegin(), numbers.rend());
    return numbers;
}

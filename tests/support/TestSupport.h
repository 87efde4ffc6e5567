#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

// Small helpers shared by the test binaries.
// Test failures show texts as text, not as arrays of code units.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace TestSupport {

// A fresh folder, removed with its content at the end of the test. Path() ends with "/".
class TempFolder
{
public:
    TempFolder();
    [[nodiscard]] QString Path() const;
    [[nodiscard]] QString File(const QString& name) const { return Path() + name; }
    void Write(const QString& name, const QByteArray& content) const;
    [[nodiscard]] QByteArray Read(const QString& name) const;
    [[nodiscard]] bool Exists(const QString& name) const;

private:
    QTemporaryDir m_dir;
};

// Sets (or, with nullopt, unsets) an environment variable for the life of the object.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const std::optional<QString>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    std::optional<QByteArray> m_old;
};

// Polls the condition (processing Qt events meanwhile) until it holds or the deadline passes.
bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds deadline = std::chrono::milliseconds(10000));
// Waits until every keyring call the client posted so far has ended and its result is in (false
// when that takes longer than the keyring's own limits).
bool DrainKeyring();

// The seed of a test's random choices: EXAMORA_TEST_SEED when it is set (to replay a run), else a
// new one. Each call records the seed with the running test and prints it, so that a failing run
// can be repeated with the same choices.
[[nodiscard]] std::uint32_t Seed();

// The test helper program (built beside the test binaries).
[[nodiscard]] QString HelperPath();

// Writes a shell script with the execute bit.
void WriteScript(const QString& path, const QByteArray& body);

// The fields of /proc/PID/stat from the third (the state) on: past the command name, which may hold
// spaces. Empty once the process is gone.
[[nodiscard]] QList<QByteArray> ProcessStat(qint64 pid);
// User and system time of a process so far, all its threads, in seconds; nothing once it is gone.
[[nodiscard]] std::optional<double> ProcessCpuSeconds(qint64 pid);

} // namespace TestSupport

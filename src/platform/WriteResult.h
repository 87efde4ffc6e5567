#pragma once

#include <QString>

#include <utility>

// The answer of a platform call that writes something of the desktop: done, or the reason it was
// not (a text for the log, never a secret). It tests as a bool, so `if (!Write(...))` reads as
// before, and the reason comes with the failure instead of through an out-parameter.
class [[nodiscard]] WriteResult
{
public:
    static WriteResult Done() { return WriteResult(); }
    static WriteResult Failed(QString reason) { return WriteResult(std::move(reason)); }

    [[nodiscard]] bool Ok() const { return !m_failed; }
    explicit operator bool() const { return Ok(); }
    // Empty when done.
    [[nodiscard]] const QString& Reason() const { return m_reason; }

private:
    WriteResult() = default;
    explicit WriteResult(QString reason)
        : m_failed(true)
        , m_reason(std::move(reason))
    {
    }

    bool m_failed = false;
    QString m_reason;
};

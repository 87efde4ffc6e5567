#pragma once

#include "ui/WindowHandle.h"

#include <QElapsedTimer>
#include <QJsonValue>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <cstdint>
#include <functional>

// The object a page reaches over the web channel: the five global functions of the injected
// script end here. Only the service's own pages may use them: a call made while the view shows a
// page of any other origin does nothing but log a warning. Arguments arrive as JSON values so that
// their types can be checked as the page sent them; a call with the wrong types, or a text too long
// to be meant, does nothing. Requests for the wider client are posted to the notify window; the
// audio calls drive the process's audio player without waiting for it. "playing" mirrors the
// player for the page's synchronous isPlayAudio().
class PageBridge final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool playing READ IsPlaying NOTIFY playingChanged)

public:
    // The questions the bridge asks its view: who is signed in, how to open an address, which
    // page it shows now and which origins are the service's.
    struct View
    {
        std::function<std::int64_t()> userId;
        std::function<QString()> baseUrl;
        std::function<void(const QString&)> loadUrl;
        std::function<QUrl()> pageUrl;
        std::function<QStringList()> serviceOrigins;
    };

    // A text argument longer than this (in UTF-16 units) is refused before any work.
    static constexpr qsizetype kMaxArgument = qsizetype{64} * 1024;
    // openUrl opens at most this many addresses in any second; the rest are dropped.
    static constexpr int kOpenUrlsPerSecond = 3;

    explicit PageBridge(View view, QObject* parent = nullptr);

    void SetNotifyWindow(const WindowHandle& window) { m_notifyWindow = window; }
    [[nodiscard]] bool IsPlaying() const { return m_playing; }
    // Reads the player again (after a play, pause or stop, and on a short timer while it plays,
    // since a file ends on the player's own thread).
    void RefreshPlaying();

    Q_INVOKABLE void orvaDoLogin(const QJsonValue& subjectId, const QJsonValue& subjectName);
    Q_INVOKABLE void openHomePage();
    Q_INVOKABLE void openUrl(const QJsonValue& address);
    Q_INVOKABLE void playAudio(const QJsonValue& file, const QJsonValue& play);

    // The exam paper of a subject for a signed-in user, on the question-bank base address. The name
    // goes in as it is, without percent-encoding.
    [[nodiscard]] static QString ExamPaperUrl(const QString& baseUrl, std::int32_t subjectId,
                                              const QString& subjectName, std::int64_t userId);

Q_SIGNALS:
    void playingChanged(bool playing);

private:
    // True when the view shows one of the service's pages; otherwise one WARN line naming call.
    [[nodiscard]] bool FromServicePage(const char* call) const;
    // True when text may be worked on; otherwise one WARN line naming call.
    [[nodiscard]] static bool Admissible(const char* call, const QJsonValue& text);

    View m_view;
    QElapsedTimer m_openUrlWindow;
    int m_openUrlsInWindow = 0;
    bool m_openUrlDropped = false;
    WindowHandle m_notifyWindow;
    QTimer m_poll;
    bool m_playing = false;
};

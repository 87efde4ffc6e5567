#pragma once

#include "ui/WindowHandle.h"

#include <QElapsedTimer>
#include <QJsonValue>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <functional>

// The object a page reaches over the web channel: the five global functions of the injected
// script end here. Only the service's own pages may use them, and only the document the view
// shows: each document of a service page makes itself known (attach) and is given a number that
// its calls carry. A call counts when its number is that of the latest document to attach, no load
// the client asked for is pending (the document that sent it may be on its way out) and the view's
// page is of a service origin; any other call does nothing but log a warning. Arguments arrive as JSON values
// so that their types can be checked as the page sent them; a call with the wrong types, or a text too long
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
    ~PageBridge() override;
    PageBridge(const PageBridge&) = delete;
    PageBridge& operator=(const PageBridge&) = delete;

    void SetNotifyWindow(const WindowHandle& window) { m_notifyWindow = window; }
    [[nodiscard]] bool IsPlaying() const { return m_playing; }
    // Reads the player's state again: whenever the player reports a change, and after the client
    // stopped it.
    void RefreshPlaying();

    // The view starts a load of its main frame (the client asked for one), and a load has ended
    // (whatever its outcome).
    void LoadStarting();
    void LoadEnded();

    // A service page's new document: ends the pending load and answers the number its calls carry.
    Q_INVOKABLE int attach();
    Q_INVOKABLE void orvaDoLogin(int document, const QJsonValue& subjectId, const QJsonValue& subjectName);
    Q_INVOKABLE void openHomePage(int document);
    Q_INVOKABLE void openUrl(int document, const QJsonValue& address);
    Q_INVOKABLE void playAudio(int document, const QJsonValue& file, const QJsonValue& play);

    // The exam paper of a subject for a signed-in user, on the question-bank base address. The name
    // goes in as it is, without percent-encoding.
    [[nodiscard]] static QString ExamPaperUrl(const QString& baseUrl, std::int32_t subjectId,
                                              const QString& subjectName, std::int64_t userId);

Q_SIGNALS:
    void playingChanged(bool playing);

private:
    // True when the view's page is of a service origin; otherwise one WARN line naming call.
    [[nodiscard]] bool OfServiceOrigin(const char* call) const;
    // True when document is the view's document, a service page, and no load is pending;
    // otherwise one WARN line naming call.
    [[nodiscard]] bool FromServicePage(const char* call, int document) const;
    // True when text may be worked on; otherwise one WARN line naming call.
    [[nodiscard]] static bool Admissible(const char* call, const QJsonValue& text);

    View m_view;
    // The number of the latest document to attach; 0 before any did.
    int m_document = 0;
    bool m_loadPending = false;
    QElapsedTimer m_openUrlWindow;
    int m_openUrlsInWindow = 0;
    bool m_openUrlDropped = false;
    WindowHandle m_notifyWindow;
    int m_audioWatch;
    bool m_playing = false;
    // The student heard once that the listening audio has no device to play on.
    bool m_toldNoSound = false;
};

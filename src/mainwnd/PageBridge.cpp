#include "mainwnd/PageBridge.h"

#include "audio/AudioModule.h"
#include "diag/Log.h"
#include "diag/LogMask.h"
#include "environment/Deployment.h"
#include "mainwnd/PageOrigin.h"
#include "messages/PageRequest.h"
#include "messages/WindowMessages.h"

#include <QUrl>

#include <cmath>
#include <limits>
#include <optional>

namespace {

// A page's number as a subject id: an integer in range, or nothing (fractions are cut, as the
// page's own integer conversion would).
std::optional<std::int32_t> SubjectIdOf(const QJsonValue& value)
{
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double number = std::trunc(value.toDouble());
    if (!std::isfinite(number) || number < std::numeric_limits<std::int32_t>::min() ||
        number > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(number);
}

} // namespace

PageBridge::PageBridge(View view, QObject* parent)
    : QObject(parent)
    , m_view(std::move(view))
    , m_audioWatch(AudioModule::Watch([this] { RefreshPlaying(); }))
{
}

PageBridge::~PageBridge()
{
    AudioModule::Unwatch(m_audioWatch);
}

bool PageBridge::OfServiceOrigin(const char* call) const
{
    const QUrl page = m_view.pageUrl ? m_view.pageUrl() : QUrl();
    const QString origin = PageOrigin::Of(page);
    if (!origin.isEmpty() && m_view.serviceOrigins && m_view.serviceOrigins().contains(origin)) {
        return true;
    }
    LOG_WARN << "a page of another origin called " << call << "; ignored:["
             << LogMask::Cut(page.toString().toStdString(), 256) << "]";
    return false;
}

bool PageBridge::FromServicePage(const char* call, int document) const
{
    if (m_loadPending || document != m_document || m_document == 0) {
        LOG_WARN << "a page called " << call << " from a document the view no longer shows; ignored";
        return false;
    }
    return OfServiceOrigin(call);
}

void PageBridge::LoadStarting()
{
    m_loadPending = true;
}

void PageBridge::LoadEnded()
{
    m_loadPending = false;
}

int PageBridge::attach()
{
    // Only a service page's document has the script that attaches; its origin is checked again.
    if (!OfServiceOrigin("attach")) {
        return 0;
    }
    // The page's document now is this one: whatever the documents before it still send is theirs.
    m_loadPending = false;
    m_document = m_document == std::numeric_limits<int>::max() ? 1 : m_document + 1;
    return m_document;
}

bool PageBridge::Admissible(const char* call, const QJsonValue& text)
{
    if (!text.isString() || text.toString().size() <= kMaxArgument) {
        return true;
    }
    LOG_WARN << "refused " << call << " with an argument of " << text.toString().size() << " characters";
    return false;
}

void PageBridge::RefreshPlaying()
{
    const bool playing = AudioModule::IsPlaying();
    // A play that found no device: the page's button alone would just stay as it is.
    const IAudioPlayer* player = AudioModule::LoadedPlayer();
    if (!m_toldNoSound && player != nullptr && !player->DeviceError().empty()) {
        m_toldNoSound = true;
        PostUserMessage<WM_USER_NO_SOUND>(m_notifyWindow);
    }
    if (playing != m_playing) {
        m_playing = playing;
        Q_EMIT playingChanged(playing);
    }
}

QString PageBridge::ExamPaperUrl(const QString& baseUrl, std::int32_t subjectId, const QString& subjectName,
                                 std::int64_t userId)
{
    // Put together piece by piece: the name is the page's, and a "%1" in it must stay text (a chain
    // of arg() would fill it with the next argument).
    return baseUrl + QStringLiteral("Simulation/Exampaper/31?subId=") + QString::number(subjectId) +
           QStringLiteral("&subName=") + subjectName + QStringLiteral("&userId=") + QString::number(userId);
}

void PageBridge::orvaDoLogin(int document, const QJsonValue& subjectId, const QJsonValue& subjectName)
{
    if (!FromServicePage("orvaDoLogin", document) || !Admissible("orvaDoLogin", subjectName)) {
        return;
    }
    const std::optional<std::int32_t> id = SubjectIdOf(subjectId);
    if (!id || !subjectName.isString()) {
        return;
    }
    const std::int64_t userId = m_view.userId();
    if (userId <= 0) {
        auto request = std::make_unique<PageRequest>();
        request->subjectId = *id;
        request->subjectName = subjectName.toString().toStdString();
        PostUserMessage<WM_USER_LOGIN>(m_notifyWindow, std::move(request));
        return;
    }
    m_view.loadUrl(ExamPaperUrl(m_view.baseUrl(), *id, subjectName.toString(), userId));
}

void PageBridge::openHomePage(int document)
{
    if (!FromServicePage("openHomePage", document)) {
        return;
    }
    LOG_VERB << "open " << QUrl(QString::fromLatin1(Deployment::kHomePage)).host();
    PostUserMessage<WM_USER_OPEN_HOMEPAGE>(m_notifyWindow);
}

void PageBridge::openUrl(int document, const QJsonValue& address)
{
    if (!FromServicePage("openUrl", document) || !address.isString() || !Admissible("openUrl", address)) {
        return;
    }
    // A few addresses a second are plenty for a student's clicks; a script's loop would otherwise
    // start a browser for each.
    if (!m_openUrlWindow.isValid() || m_openUrlWindow.elapsed() >= 1000) {
        m_openUrlWindow.start();
        m_openUrlsInWindow = 0;
        m_openUrlDropped = false;
    }
    if (m_openUrlsInWindow >= kOpenUrlsPerSecond) {
        if (!m_openUrlDropped) {
            LOG_WARN << "the page opens addresses faster than " << kOpenUrlsPerSecond
                     << " a second; dropping the rest of this second";
            m_openUrlDropped = true;
        }
        return;
    }
    ++m_openUrlsInWindow;
    const std::string text = address.toString().toStdString();
    LOG_VERB << "open url:[" << LogMask::Cut(text) << "]";
    auto request = std::make_unique<PageRequest>();
    request->pageUrl = text;
    PostUserMessage<WM_USER_OPEN_URL>(m_notifyWindow, std::move(request));
}

void PageBridge::playAudio(int document, const QJsonValue& file, const QJsonValue& play)
{
    if (!FromServicePage("playAudio", document) || !file.isString() || !play.isBool() ||
        !Admissible("playAudio", file)) {
        return;
    }
    if (play.toBool()) {
        // Audio comes from the web, like the page: a path, a file address or any other protocol
        // would let a page read local files or reach local ports through the player.
        const QUrl address(file.toString(), QUrl::StrictMode);
        if (PageOrigin::Of(address).isEmpty()) {
            LOG_WARN << "the page's audio is no web address; not played:["
                     << LogMask::Cut(file.toString().toStdString(), 256) << "]";
            AudioModule::Stop();
        } else {
            AudioModule::PlayAsync(file.toString().toStdString());
        }
    } else {
        AudioModule::Pause();
    }
    RefreshPlaying();
}

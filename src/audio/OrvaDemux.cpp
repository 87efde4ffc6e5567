#include "audio/OrvaDemux.h"

#include "audio/FfmpegLog.h"
#include "audio/RedirectGuard.h"
#include "diag/Log.h"
#include "diag/LogMask.h"
#include "platform/ProxyChoice.h"
#include "platform/SystemTrust.h"

#include <cctype>
#include <string_view>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/opt.h>
}

namespace {

void InitialiseFfmpegOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        FfmpegLog::RouteOnce();
        avformat_network_init();
    });
}

// Milliseconds from a timestamp in the stream's time base; "no timestamp" stays as it is.
int64_t ToMilliseconds(int64_t timestamp, AVRational timeBase)
{
    if (timestamp == AV_NOPTS_VALUE) {
        return timestamp;
    }
    const double unit = timeBase.den == 0 ? 0.0 : static_cast<double>(timeBase.num) / timeBase.den;
    return static_cast<int64_t>(static_cast<double>(timestamp) * 1000.0 * unit);
}

std::int64_t SteadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool StartsWithNoCase(const std::string& text, std::string_view prefix)
{
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) {
            return false;
        }
    }
    return true;
}

bool IsWebAddress(const std::string& url)
{
    return StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://");
}

// What a listening question is: WAV, MP3, AAC (raw, or in MP4/M4A) and Ogg. Never a playlist or a
// list of other inputs (HLS, concat, SDP, ...), whose demultiplexers fetch what their text names.
constexpr const char* kContainers = "wav,mp3,mp4,m4a,aac,ogg";

// ... and in them PCM (and the ADPCM of WAV), MP3, AAC, Opus and Vorbis.
bool IsListeningCodec(AVCodecID codec)
{
    if (codec >= AV_CODEC_ID_PCM_S16LE && codec < AV_CODEC_ID_ADPCM_IMA_QT) {
        return true; // the PCM family
    }
    switch (codec) {
    case AV_CODEC_ID_ADPCM_IMA_WAV:
    case AV_CODEC_ID_ADPCM_MS:
    case AV_CODEC_ID_MP3:
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_OPUS:
    case AV_CODEC_ID_VORBIS:
        return true;
    default:
        return false;
    }
}

} // namespace

COrvaDemux::COrvaDemux()
{
    InitialiseFfmpegOnce();
}

COrvaDemux::~COrvaDemux()
{
    Close();
}

int COrvaDemux::InterruptCallback(void* demux)
{
    const auto* self = static_cast<COrvaDemux*>(demux);
    if (self->GivingUp()) {
        return 1;
    }
    const std::int64_t deadline = self->m_deadline.load();
    return deadline != 0 && SteadyNanoseconds() > deadline ? 1 : 0;
}

bool COrvaDemux::GivingUp() const
{
    return m_interrupted.load() || (m_giveUp && m_giveUp());
}

bool COrvaDemux::Open(const std::string& url, std::chrono::milliseconds timeLimit)
{
    Close();
    m_deadline.store(timeLimit.count() > 0 ? SteadyNanoseconds() + std::chrono::nanoseconds(timeLimit).count()
                                           : 0);
    // Reads after the open have only the network's own time limit.
    struct ClearDeadline
    {
        std::atomic<std::int64_t>& deadline;
        ~ClearDeadline() { deadline.store(0); }
    } const clearDeadline{m_deadline};

    // A page's address is walked first: a redirect into a more private network is not opened.
    const bool web = IsWebAddress(url);
    std::string target = url;
    AddressSpace originSpace = AddressSpace::Local;
    if (web) {
        const RedirectGuard::Outcome guard =
            RedirectGuard::Follow(url, timeLimit.count() > 0 ? timeLimit : std::chrono::milliseconds(15000),
                                  [this] { return GivingUp(); });
        if (!guard.refusal.empty()) {
            LOG_ERROR << "open " << LogMask::Cut(url) << " refused: " << guard.refusal;
            return false;
        }
        target = guard.url;
        originSpace = guard.originSpace;
    }

    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", kContainers, 0);
    // Only the protocols the address needs: FFmpeg would otherwise follow a page's address to a
    // local file, a raw TCP port (gopher, a redirect) or a list of other inputs (concat, subfile).
    // Through a proxy, https goes as TLS inside the proxy's tunnel (httpproxy, CONNECT).
    const std::string proxy = web ? ProxyChoice::For(target) : std::string();
    av_dict_set(&options, "protocol_whitelist",
                !web            ? "file"
                : proxy.empty() ? "http,https,tcp,tls"
                                : "http,https,tcp,tls,httpproxy",
                0);
    if (web) {
        // Always set, so that FFmpeg never falls back on http_proxy alone (it reads no https_proxy
        // and would take http_proxy for https too): the same decision as the page's and the
        // transport's. An empty text is a direct connection.
        av_dict_set(&options, "http_proxy", proxy.c_str(), 0);
        // The server's certificate is checked, name included, against the store every channel
        // reads (FFmpeg would take any otherwise).
        av_dict_set(&options, "tls_verify", "1", 0);
        if (const QByteArray store = SystemTrust::CertificateFile().toLocal8Bit(); !store.isEmpty()) {
            av_dict_set(&options, "ca_file", store.constData(), 0);
        }
    }
    av_dict_set(&options, "rtsp_transport", "tcp", 0);
    av_dict_set(&options, "max_delay", "500", 0);
    // A network input that stops answering gives up after 15 s instead of holding the caller.
    av_dict_set(&options, "rw_timeout", "15000000", 0);
    if (web) {
        // A connection that is cut or stalls mid-way is opened again where it broke off (a range
        // request), waiting at most 4 s between tries, instead of ending the recording early.
        // Network errors count only once the input is open (below): a server that cannot be
        // reached at all is an open failure at once.
        av_dict_set(&options, "reconnect", "1", 0);
        av_dict_set(&options, "reconnect_streamed", "1", 0);
        av_dict_set(&options, "reconnect_delay_max", "4", 0);
    }

    std::unique_lock lock(m_mutex);
    AVFormatContext* format = avformat_alloc_context();
    if (format == nullptr) {
        av_dict_free(&options);
        lock.unlock();
        LOG_ERROR << "open " << LogMask::Cut(url) << " failed! :" << Ffmpeg::ErrorText(AVERROR(ENOMEM));
        return false;
    }
    format->interrupt_callback = {&COrvaDemux::InterruptCallback, this};
    // On failure avformat_open_input frees the context itself.
    int result = avformat_open_input(&format, target.c_str(), nullptr, &options);
    av_dict_free(&options);
    std::string refusal;
    if (result == 0 && web && format->pb != nullptr) {
        // A redirect the walk did not see (the server answered HEAD otherwise than GET).
        std::uint8_t* location = nullptr;
        if (av_opt_get(format->pb, "location", AV_OPT_SEARCH_CHILDREN, &location) >= 0 &&
            location != nullptr) {
            refusal =
                RedirectGuard::CheckLocation(target, reinterpret_cast<const char*>(location), originSpace);
            av_free(location);
        }
    }
    if (result == 0 && refusal.empty()) {
        result = avformat_find_stream_info(format, nullptr);
    }
    if (result >= 0) {
        result = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    }
    if (result >= 0 && refusal.empty() && !IsListeningCodec(format->streams[result]->codecpar->codec_id)) {
        refusal = std::string("audio coded as ") +
                  avcodec_get_name(format->streams[result]->codecpar->codec_id) +
                  ", which no listening question uses";
    }
    if (!refusal.empty()) {
        avformat_close_input(&format);
        lock.unlock();
        LOG_ERROR << "open " << LogMask::Cut(url) << " refused: " << refusal;
        return false;
    }
    if (result < 0) {
        avformat_close_input(&format);
        lock.unlock();
        LOG_ERROR << "open " << LogMask::Cut(url) << " failed! :" << Ffmpeg::ErrorText(result);
        return false;
    }
    if (web && format->pb != nullptr) {
        av_opt_set(format->pb, "reconnect_on_network_error", "1", AV_OPT_SEARCH_CHILDREN);
    }
    m_format = format;
    m_totalMs.store(static_cast<int>(format->duration / 1000));
    av_dump_format(format, 0, url.c_str(), 0);
    m_audioStreamIndex.store(result);
    const AVCodecParameters* parameters = format->streams[result]->codecpar;
    m_sampleRate.store(parameters->sample_rate);
    m_channels.store(parameters->ch_layout.nb_channels);
    return true;
}

Ffmpeg::PacketPtr COrvaDemux::ReadPacket()
{
    const std::lock_guard lock(m_mutex);
    if (m_format == nullptr) {
        return nullptr;
    }
    Ffmpeg::PacketPtr packet(av_packet_alloc());
    const int result = packet != nullptr ? av_read_frame(m_format, packet.get()) : AVERROR(ENOMEM);
    if (result != 0) {
        // Only the end of the input is the end of the recording; anything else broke it off.
        if (result != AVERROR_EOF && !m_atEnd.load()) {
            LOG_ERROR << "the audio input broke off before its end: " << Ffmpeg::ErrorText(result);
        }
        m_atEnd.store(true);
        return nullptr;
    }
    const AVRational timeBase = m_format->streams[packet->stream_index]->time_base;
    packet->pts = ToMilliseconds(packet->pts, timeBase);
    packet->dts = ToMilliseconds(packet->dts, timeBase);
    return packet;
}

bool COrvaDemux::IsAudioPacket(const AVPacket* packet) const
{
    return packet != nullptr && packet->stream_index == m_audioStreamIndex.load();
}

Ffmpeg::CodecParametersPtr COrvaDemux::CopyAudioParams()
{
    const std::lock_guard lock(m_mutex);
    if (m_format == nullptr) {
        return nullptr;
    }
    Ffmpeg::CodecParametersPtr parameters(avcodec_parameters_alloc());
    if (parameters == nullptr ||
        avcodec_parameters_copy(parameters.get(), m_format->streams[m_audioStreamIndex.load()]->codecpar) <
            0) {
        return nullptr;
    }
    return parameters;
}

bool COrvaDemux::SeekFraction(double position)
{
    const std::lock_guard lock(m_mutex);
    if (m_format == nullptr || m_seekStreamIndex >= static_cast<int>(m_format->nb_streams)) {
        return false;
    }
    FlushLocked();
    const auto timestamp =
        static_cast<int64_t>(static_cast<double>(m_format->streams[m_seekStreamIndex]->duration) * position);
    return av_seek_frame(m_format, m_seekStreamIndex, timestamp, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_FRAME) >=
           0;
}

void COrvaDemux::Flush()
{
    const std::lock_guard lock(m_mutex);
    if (m_format != nullptr) {
        FlushLocked();
    }
}

void COrvaDemux::FlushLocked()
{
    if (m_format->pb != nullptr) {
        avio_flush(m_format->pb);
    }
    avformat_flush(m_format);
}

void COrvaDemux::Close()
{
    const std::lock_guard lock(m_mutex);
    if (m_format != nullptr) {
        avformat_close_input(&m_format);
    }
    m_totalMs.store(0);
}

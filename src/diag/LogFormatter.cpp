/*
 * Turns a log record into one text line: local date and time to the millisecond, the severity
 * padded to five columns, the thread id, function@line, then the message with control bytes
 * escaped, malformed UTF-8 shown as hex bytes, and long text cut at kMessageBytes with a note of
 * its full size. The date and time text is kept for the last second formatted, so records within
 * one second skip localtime_r. That cache makes format change the formatter's state, so calls must
 * not overlap; LogFileAppender makes them under its mutex.
 */
#include "diag/LogFormatter.h"

#include <algorithm>
#include <charconv>
#include <ctime>

namespace {

template <typename Integer>
void AppendNumber(std::string& out, Integer value)
{
    // Room for any 64-bit integer in decimal with its sign.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

void AppendTwoDigits(std::string& out, int value)
{
    // Only the last two digits are kept, with a leading zero: 7 gives "07".
    out.push_back(static_cast<char>('0' + value / 10 % 10));
    out.push_back(static_cast<char>('0' + value % 10));
}

void AppendEscape(std::string& out, char kind, unsigned value, int digits)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += '\\';
    out += kind;
    // Most significant digit first: value 0x1B with two digits uses shifts 4 and 0 and writes
    // "\x1b".
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
        out += kHex[(value >> static_cast<unsigned>(shift)) & 0xFU];
    }
}

// The length of the well-formed UTF-8 sequence at text[at], or 0 when it is not one.
std::size_t Utf8Length(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned lead = byte(at);
    std::size_t length = 0;
    unsigned low = 0x80;
    unsigned high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // A lead of E0 with a second byte below A0 would be an overlong form; ED stops at 9F so
        // that no surrogate is accepted.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // F0 below 90 would be overlong, and F4 above 8F would go past U+10FFFF.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The check runs against the whole text, not the cut, so a character crossing the cut counts
    // as well-formed and AppendMessage stops before it.
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if ((byte(at + i) & 0xC0U) != 0x80U) {
            return 0;
        }
    }
    return length;
}

} // namespace

void LogFormatter::AppendMessage(std::string_view message, std::string& out)
{
    // A message longer than the limit is cut, but bytes past it are never looked at.
    const std::size_t end = std::min(message.size(), kMessageBytes);
    std::size_t at = 0;
    while (at < end) {
        const auto c = static_cast<unsigned char>(message[at]);
        if (c >= 0x20 && c < 0x7F) {
            // Plain text in one piece, up to the next byte that needs a look.
            std::size_t run = at + 1;
            while (run < end && static_cast<unsigned char>(message[run]) >= 0x20 &&
                   static_cast<unsigned char>(message[run]) < 0x7F) {
                ++run;
            }
            out.append(message.substr(at, run - at));
            at = run;
        } else if (c < 0x80) {
            switch (c) {
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                AppendEscape(out, 'x', c, 2);
                break;
            }
            ++at;
        } else if (const std::size_t length = Utf8Length(message, at); length == 0) {
            AppendEscape(out, 'x', c, 2);
            ++at;
        } else if (at + length > end) {
            // This leaves at short of the message's end, so the size note below is still added.
            break; // a character the cut would split
        } else if (length == 2 && c == 0xC2 && static_cast<unsigned char>(message[at + 1]) < 0xA0) {
            // U+0080 to U+009F: the C1 controls, NEL and CSI among them.
            AppendEscape(out, 'u', static_cast<unsigned char>(message[at + 1]), 4);
            at += 2;
        } else {
            out.append(message.substr(at, length));
            at += length;
        }
    }
    // The note gives the message's full size in bytes, not what was dropped: a 5000-byte message
    // that is cut ends in "(5000 bytes)".
    if (at < message.size()) {
        out += "\xe2\x80\xa6(";
        AppendNumber(out, message.size());
        out += " bytes)";
    }
}

std::string_view LogFormatter::header()
{
    // The leading blank lines keep a new run apart when it follows an earlier run's lines in the
    // same file.
    return "\r\n\r\n\t\t-------------------------Log Start-------------------------\r\n\r\n";
}

void LogFormatter::format(const LogRecord& record, std::string& out)
{
    using namespace std::chrono;
    const auto sinceEpoch = record.time.time_since_epoch();
    const std::int64_t second = duration_cast<seconds>(sinceEpoch).count();
    // The part of the second in milliseconds: 1500 ms since the epoch gives second 1 and millis
    // 500.
    const auto millis = static_cast<int>(duration_cast<milliseconds>(sinceEpoch).count() - second * 1000);
    if (second != m_cachedSecond) {
        const auto t = static_cast<std::time_t>(second);
        std::tm local{};
        localtime_r(&t, &local);
        m_secondText.clear();
        AppendNumber(m_secondText, local.tm_year + 1900);
        m_secondText += '-';
        AppendTwoDigits(m_secondText, local.tm_mon + 1);
        m_secondText += '-';
        AppendTwoDigits(m_secondText, local.tm_mday);
        m_secondText += ' ';
        AppendTwoDigits(m_secondText, local.tm_hour);
        m_secondText += ':';
        AppendTwoDigits(m_secondText, local.tm_min);
        m_secondText += ':';
        AppendTwoDigits(m_secondText, local.tm_sec);
        m_cachedSecond = second;
    }
    out += m_secondText;
    out += '.';
    // Always three digits: 7 ms gives "007".
    out.push_back(static_cast<char>('0' + millis / 100));
    AppendTwoDigits(out, millis % 100);

    out += "[ ";
    const std::string_view name = SeverityName(record.severity);
    out += name;
    // Pads the name to five columns so the following fields line up; a four-letter name gets one
    // space.
    out.append(5 - name.size(), ' ');
    out += "] [";
    AppendNumber(out, record.threadId);
    out += "] [";
    out += record.function;
    out += '@';
    AppendNumber(out, record.line);
    out += "] - ";
    AppendMessage(record.message, out);
    out += "\r\n";
}

// Returns a new string; the other overload appends to out, which lets the appender reuse one
// buffer for every line.
std::string LogFormatter::format(const LogRecord& record)
{
    std::string line;
    format(record, line);
    return line;
}

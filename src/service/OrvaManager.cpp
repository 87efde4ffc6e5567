/*
 * Signs requests for the sign-on API, encodes and decodes their texts, checks and masks small
 * inputs, maps server codes to messages and opens addresses on the desktop. Signing sorts the
 * "k=v" pieces byte-wise, joins them with "&", appends the environment's secret and takes the MD5
 * hex digest of the result. The request body then repeats the same sorted pieces with their values
 * encoded and ends with the signature. SignParamList, SignQueryString and MakeSignature share
 * ReadQuery, Body and Signature, so the signed text and the sent text come from one sorted list.
 * Every member is static and no state is kept between calls.
 */
#include "service/OrvaManager.h"

#include "diag/Log.h"
#include "diag/LogMask.h"
#include "environment/Environment.h"
#include "platform/ShellOpen.h"

#include <QCryptographicHash>
#include <QUrl>

#include <algorithm>
#include <locale>
#include <sstream>

namespace {

// Upper-case digits for %XX escapes, indexed by a nibble from 0 to 15.
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Only ASCII letters and digits; each encoder adds its own further kept bytes.
bool IsUnreserved(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Example: byte 0xE4 gives "%E4", because 0xE4 >> 4 is 14 (the digit E) and 0xE4 & 0x0F is 4.
void AppendPercent(std::string& out, unsigned char c)
{
    out += '%';
    out += kHexDigits[c >> 4];
    out += kHexDigits[c & 0x0F];
}

// The value of one hex digit of either case, or -1, which UrlDecode reads as "no escape here".
int HexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Joins with "&" and leaves none at the end; an empty list gives the empty text and {"a=1"} gives
// "a=1".
std::string Join(const std::vector<std::string>& pieces)
{
    std::string joined;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) {
            joined += '&';
        }
        joined += pieces[i];
    }
    return joined;
}

// The digest covers the raw joined pieces plus the secret, before any value is encoded, so the
// signature is over the unencoded text while the body carries the encoded one.
std::string Signature(const std::string& joined)
{
    return COrvaManager::Md5Hex(joined + GetEnvironmentSettings().signSecret);
}

// The pieces of a query text, empty ones kept but an empty last one dropped.
std::vector<std::string> SplitQuery(const std::string& text)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // Example: "a=1&&b=2&" gives {"a=1", "", "b=2"}; "&a" gives {"", "a"}, so a leading empty
    // piece is kept.
    for (;;) {
        const auto amp = text.find('&', start);
        if (amp == std::string::npos) {
            if (start < text.size()) {
                pieces.push_back(text.substr(start));
            }
            return pieces;
        }
        pieces.push_back(text.substr(start, amp - start));
        start = amp + 1;
    }
}

// A query text as the signature sees it: a text with "&" is split, sorted and joined again; a text
// without one is taken whole.
struct QueryPieces
{
    bool split = false;
    std::vector<std::string> sorted;
    std::string joined;
};

QueryPieces ReadQuery(const std::string& text)
{
    // A text without "&" is neither split nor sorted, so "b=2" is signed as it stands and split
    // stays false.
    if (text.find('&') == std::string::npos) {
        return {false, {}, text};
    }
    QueryPieces query{true, SplitQuery(text), {}};
    // Whole pieces are compared byte by byte: "a=1" sorts before "ab=1" because '=' (0x3D) is
    // below 'b'.
    std::sort(query.sorted.begin(), query.sorted.end());
    query.joined = Join(query.sorted);
    return query;
}

// Key with its "=", then the value as encode says; a piece without "=" is all value.
template <typename EncodeValue>
std::string Body(const std::vector<std::string>& sortedPieces, const std::string& signature,
                 EncodeValue encode)
{
    std::string body;
    for (const auto& piece : sortedPieces) {
        const auto equals = piece.find('=');
        // Example with UrlEncode: "name=a b" splits at its first "=" into "name=" and "a b",
        // giving "name=a+b&"; "flag" has no "=" and is encoded whole.
        const std::string keyPart = equals == std::string::npos ? std::string() : piece.substr(0, equals + 1);
        const std::string value = equals == std::string::npos ? piece : piece.substr(equals + 1);
        body += keyPart;
        body += encode(keyPart, value);
        body += '&';
    }
    return body + "signature=" + signature;
}

} // namespace

std::string COrvaManager::SignParamList(const std::vector<std::string>& pieces)
{
    // Sorting a copy leaves the caller's list in its order.
    std::vector<std::string> sorted = pieces;
    std::sort(sorted.begin(), sorted.end());
    const std::string joined = Join(sorted);
    // Empty only for no pieces or a single empty one; {"", ""} already joins to "&" and is signed.
    if (joined.empty()) {
        return {};
    }
    return Body(sorted, Signature(joined), [](const std::string& keyPart, const std::string& value) {
        // A "params=" value goes into the body unencoded; every other value is form-encoded.
        return keyPart == "params=" ? value : UrlEncode(value);
    });
}

std::string COrvaManager::SignQueryString(const std::string& text)
{
    const QueryPieces query = ReadQuery(text);
    // Empty for "" and also for "&", whose only piece is empty; "&&" joins to "&" and is signed.
    if (query.joined.empty()) {
        return {};
    }
    const std::string signature = Signature(query.joined);
    // An unsplit text is sent without encoding: "a=1" becomes "a=1&signature=" followed by the
    // digest.
    if (!query.split) {
        return text + "&signature=" + signature;
    }
    return Body(query.sorted, signature,
                [](const std::string&, const std::string& value) { return UrlEncode(value); });
}

std::string COrvaManager::MakeSignature(const std::string& text)
{
    const QueryPieces query = ReadQuery(text);
    // The same digest SignQueryString appends, so it matches that body's signature for the same
    // text.
    return query.joined.empty() ? std::string() : Signature(query.joined);
}

std::string COrvaManager::Md5Hex(const std::string& bytes)
{
    // toHex writes lower-case digits, 32 of them for an MD5 digest.
    return QCryptographicHash::hash(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                    QCryptographicHash::Md5)
        .toHex()
        .toStdString();
}

std::string COrvaManager::UrlEncode(const std::string& bytes)
{
    std::string out;
    // The worst case is three output bytes for every input byte.
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        // '~' is kept here, while UrlEscape escapes it; a space becomes "+", which UrlDecode turns
        // back into a space.
        if (IsUnreserved(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += ch;
        } else if (c == ' ') {
            out += '+';
        } else {
            // Each byte of a multi-byte UTF-8 character is escaped on its own, for example 0xE4 as
            // "%E4".
            AppendPercent(out, c);
        }
    }
    return out;
}

std::string COrvaManager::UrlDecode(const std::string& bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        // A "%" needs two hex digits after it: "%41" becomes "A", while "%4" at the end or "%zz"
        // is copied. A decoded "%2B" stays "+" and does not become a space.
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < bytes.size() && HexValue(bytes[i + 1]) >= 0 &&
                   HexValue(bytes[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(bytes[i + 1]) * 16 + HexValue(bytes[i + 2]));
            // Together with the loop's ++i this moves past all three characters of the escape.
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::string COrvaManager::UrlEscape(const std::string& bytes)
{
    std::string out;
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        // "%" is kept so an already escaped address is not escaped twice, and "/", ":", "=" and
        // "&" are kept so its structure stays; '~' becomes "%7E".
        if (IsUnreserved(c) || c == '-' || c == '.' || c == '_' || c == '%' || c == '/' || c == ':' ||
            c == '=' || c == '&') {
            out += ch;
        } else if (c == ' ') {
            out += "%20";
        } else {
            AppendPercent(out, c);
        }
    }
    return out;
}

std::string COrvaManager::MaskedMobile(const std::string& number)
{
    constexpr std::size_t kMobileDigits = 11;
    const bool mobile =
        number.size() == kMobileDigits &&
        std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
    // Example: "13812345678" shows "138****5678", the first three and last four digits;
    // "+8613812345678" and "" both give "****".
    return mobile ? number.substr(0, 3) + "****" + number.substr(kMobileDigits - 4) : std::string("****");
}

bool COrvaManager::IsNumber(const std::string& text)
{
    std::istringstream in(text);
    // With the classic locale "1.5" is a number on every system, and "1,5" is not one.
    in.imbue(std::locale::classic());
    double value = 0;
    in >> value;
    // >> skips leading blanks; "", "abc" or a text of blanks only fails here.
    if (in.fail()) {
        return false;
    }
    in >> std::ws;
    // Only trailing blanks may follow the number: " 3.5 " passes, "3.5x" does not.
    return in.eof();
}

bool COrvaManager::IsAlphaNumeric(const std::string& text)
{
    // all_of is true for the empty text.
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return IsUnreserved(static_cast<unsigned char>(c)); });
}

std::string COrvaManager::TrimSpaces(const std::string& text)
{
    // Only 0x20 counts, so tabs and newlines stay: "  ab " gives "ab" and "   " gives the empty
    // text.
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

MessageField COrvaManager::GetStateMessage(int code, QString& message)
{
    // The first two groups and unknown codes leave message as the caller passed it, so the
    // server's own text is shown; the other codes replace it.
    switch (code) {
    case -1:
    case 306:
    case 400:
    case 700:
        return MessageField::Account;
    case 207:
    case 302:
        return MessageField::Code;
    case 201:
        message = QStringLiteral("您填写的手机号格式错误");
        return MessageField::Account;
    case 209:
        message = QStringLiteral("验证码错误");
        return MessageField::Code;
    case 301:
        message = QStringLiteral("账号不存在，请注册后重试！");
        return MessageField::Account;
    case 305:
        message = QStringLiteral("此手机号已经注册过了");
        return MessageField::Account;
    case 401:
        message = QStringLiteral("账号或密码输入错误！");
        return MessageField::General;
    case 402:
        message = QStringLiteral("账号不存在，请注册后重试");
        return MessageField::Account;
    case 416:
        message = QStringLiteral("发送验证码频率过高");
        return MessageField::Code;
    default:
        return MessageField::General;
    }
}

QString COrvaManager::TrimAddressEnd(const QString& address)
{
    qsizetype end = address.size();
    while (end > 0 && (address[end - 1] == QLatin1Char(' ') || address[end - 1].unicode() < 30)) {
        --end;
    }
    return address.left(end);
}

bool COrvaManager::IsWebAddress(const QString& address)
{
    // trimmed() serves only this check; what gets opened is the end-trimmed text.
    const QUrl url(address.trimmed(), QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

void COrvaManager::SafeOpenUrl(const QString& address, int /*showCommand*/)
{
    LOG_VERB << "url:[" << LogMask::Cut(address.toStdString()) << "]";
    const QString trimmed = TrimAddressEnd(address);
    LOG_VERB << "Open URL_TRIM:[" << LogMask::Cut(trimmed.toStdString()) << "]";
    // Pages ask for these addresses: a local file, a launcher or another scheme's handler could
    // run anything, so only web addresses go to the desktop.
    if (!IsWebAddress(trimmed)) {
        LOG_WARN << "refused to open a non-web address url:[" << LogMask::Cut(trimmed.toStdString()) << "]";
        return;
    }
    (void)ShellOpen::Open(trimmed, ShellOpen::Mode::OpenOnly);
}

// Nothing is checked and AllowExecute is used, so any end-trimmed address goes to ShellOpen;
// showCommand is ignored, as it is in SafeOpenUrl.
void COrvaManager::OpenUrl(const QString& address, int /*showCommand*/)
{
    (void)ShellOpen::Open(TrimAddressEnd(address), ShellOpen::Mode::AllowExecute);
}

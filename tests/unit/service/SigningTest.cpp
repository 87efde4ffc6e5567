/*
 * Tests the manager's signing helpers and its text helpers. Signing sorts the "key=value" pieces
 * and joins them with & for an MD5 digest. The digest covers the joined text with the
 * environment's sign secret appended. The body then carries URL-encoded values and a trailing
 * signature field. Other tests cover the URL encoder, escaper and decoder, the number and letter
 * checks, space trimming, mobile masking, and the table that maps a state code to a replacement
 * text and the form field it belongs to.
 */
#include "SignedVectors.h"
#include "environment/Environment.h"
#include "service/OrvaManager.h"

#include <gtest/gtest.h>

namespace {

// The secret is appended to the joined pieces with no separator, matching what the signing methods
// must digest for these expectations to hold.
std::string Digest(const std::string& joined)
{
    return COrvaManager::Md5Hex(joined + GetEnvironmentSettings().signSecret);
}

TEST(Signing, Md5HexFollowsRfc1321)
{
    EXPECT_EQ(COrvaManager::Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(COrvaManager::Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(COrvaManager::Md5Hex("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
    // Embedded NUL and bytes above 0x7F are digested as bytes.
    EXPECT_EQ(COrvaManager::Md5Hex(std::string("\0a", 2)), "760f753576f2955b0074758acb4d5fa6");
    EXPECT_EQ(COrvaManager::Md5Hex("\xff\xff\xff"), "8597d4e7e65352a302b63e07bc01a7da");
}

// These rows compare against fixed bodies instead of recomputing the digest with Md5Hex. A change
// that alters both the code and the Digest helper in the same way still fails here.
TEST(Signing, BodiesMatchVectorsWorkedOutElsewhere)
{
    for (const auto& row : SignedVectors::ParamLists()) {
        EXPECT_EQ(COrvaManager::SignParamList(row.pieces), row.body) << row.name;
    }
    for (const auto& row : SignedVectors::QueryTexts()) {
        EXPECT_EQ(COrvaManager::SignQueryString(row.text), row.body) << row.name;
    }
}

// Whole pieces are sorted as bytes, not by key. "a1=z" comes before "a=x y" because '1' (0x31) is
// below '=' (0x3D), and UTF-8 bytes such as 0xC3 sort after 'z' (0x7A). The digest covers the raw
// joined pieces. The body encodes each value, space as + and a later '=' as %3D, ends every piece
// with &, and leaves the params value as written.
TEST(Signing, SignParamListSortsWholePiecesAndEncodesValues)
{
    struct Row
    {
        const char* name;
        std::vector<std::string> pieces;
        std::string joined; // what the digest covers
        std::string bodyWithoutSignature;
    };
    const Row rows[] = {
        {"= sorts as a byte, so a1 comes before a",
         {"b=2", "a=x y", "a1=z"},
         "a1=z&a=x y&b=2",
         "a1=z&a=x+y&b=2&"},
        {"params goes unencoded",
         {"source=tpc", "params={\"m\":\"1 3\"}"},
         "params={\"m\":\"1 3\"}&source=tpc",
         "params={\"m\":\"1 3\"}&source=tpc&"},
        {"the key is cut at the first =", {"p=a=b"}, "p=a=b", "p=a%3Db&"},
        {"a piece without = is all value", {"m=1", "raw value"}, "m=1&raw value", "m=1&raw+value&"},
        {"duplicates stay", {"k=2", "k=1", "k=2"}, "k=1&k=2&k=2", "k=1&k=2&k=2&"},
        {"bytes above 0x7F sort last", {"\xC3\xA9=1", "z=2"}, "z=2&\xC3\xA9=1", "z=2&\xC3\xA9=1&"},
        {"login form",
         {"m=13800138000", "p=secret pw", "source=tpc"},
         "m=13800138000&p=secret pw&source=tpc",
         "m=13800138000&p=secret+pw&source=tpc&"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(COrvaManager::SignParamList(row.pieces),
                  row.bodyWithoutSignature + "signature=" + Digest(row.joined));
    }
    // An empty list, and a list holding only an empty piece, both give an empty body with no
    // signature.
    EXPECT_EQ(COrvaManager::SignParamList({}), "");
    EXPECT_EQ(COrvaManager::SignParamList({""}), "");
}

TEST(Signing, SignQueryStringAndMakeSignature)
{
    const std::string mobile = "mobile=13800138000";
    // A single piece passes through unchanged ahead of the signature. MakeSignature returns just
    // the digest part of the same text.
    EXPECT_EQ(COrvaManager::SignQueryString(mobile), mobile + "&signature=" + Digest(mobile));
    EXPECT_EQ(COrvaManager::MakeSignature(mobile), Digest(mobile));

    // Split, sorted, every value encoded (no params exception); an empty last piece is dropped but
    // an empty piece in the middle stays.
    const std::string text = "source=tpc&params={\"a\":1}&&mobile=138 0013&";
    // The joined text begins with & because the empty middle piece sorts first, as the empty
    // string is below every other string.
    const std::string joined = "&mobile=138 0013&params={\"a\":1}&source=tpc";
    EXPECT_EQ(COrvaManager::SignQueryString(text),
              "&mobile=138+0013&params=%7B%22a%22%3A1%7D&source=tpc&signature=" + Digest(joined));
    EXPECT_EQ(COrvaManager::MakeSignature(text), Digest(joined));

    // Text with no pieces, or with only an empty trailing piece, gives neither a body nor a
    // signature.
    for (const char* empty : {"", "&"}) {
        SCOPED_TRACE(empty);
        EXPECT_EQ(COrvaManager::SignQueryString(empty), "");
        EXPECT_EQ(COrvaManager::MakeSignature(empty), "");
    }
}

// UrlEncode is form style: space becomes +, and everything except letters, digits and ~-_. becomes
// upper-case %XX. UrlEscape writes space as %20 and also escapes ~ # + ; @ ?, but keeps & / = :
// and % as written. Every encoded form decodes back to its input.
TEST(Encoders, UrlEncodeDecodeAndEscape)
{
    struct Row
    {
        std::string input, encoded, escaped;
    };
    const Row rows[] = {
        {"a b&c/\xC3\xA9", "a+b%26c%2F%C3%A9", "a%20b&c/%C3%A9"},
        {"a b?c=d&e/f", "a+b%3Fc%3Dd%26e%2Ff", "a%20b%3Fc=d&e/f"},
        {"~-_.", "~-_.", "%7E-_."},
        {"#+;@%:", "%23%2B%3B%40%25%3A", "%23%2B%3B%40%:"},
        {"{|}\x7f", "%7B%7C%7D%7F", "%7B%7C%7D%7F"},
        {std::string("\0", 1), "%00", "%00"},
        {"", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.input);
        EXPECT_EQ(COrvaManager::UrlEncode(row.input), row.encoded);
        EXPECT_EQ(COrvaManager::UrlEscape(row.input), row.escaped);
        EXPECT_EQ(COrvaManager::UrlDecode(row.encoded), row.input);
    }
    // Lower-case hex is decoded and + becomes a space. A % not followed by two hex digits stays as
    // written, and decoding goes on after it: "%zz%41" gives "%zzA".
    EXPECT_EQ(COrvaManager::UrlDecode("%7b%7B+%"), "{{ %");
    EXPECT_EQ(COrvaManager::UrlDecode("100%"), "100%");
    EXPECT_EQ(COrvaManager::UrlDecode("%4"), "%4");
    EXPECT_EQ(COrvaManager::UrlDecode("%zz%41"), "%zzA");
}

TEST(TextChecks, NumbersLettersAndSpaces)
{
    struct Row
    {
        std::string text;
        bool number, alphaNumeric;
    };
    // IsNumber accepts decimal or exponent form with a sign and surrounding spaces. It rejects
    // hex, letters, an inner space, and 1e999, which is past the double range. IsAlphaNumeric is
    // true for the empty string and for ASCII letters and digits only, so a space, '.', '-' or a
    // UTF-8 character makes it false.
    const Row rows[] = {
        {"13800138000", true, true}, {" 12345 ", true, false}, {"1.5e3", true, false},
        {"-2", true, false},         {"123a", false, true},    {"", false, true},
        {"abc", false, true},        {"1 2", false, false},    {"\xE4\xB8\x80", false, false},
        {"1e999", false, true},      {"0x1A", false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(COrvaManager::IsNumber(row.text), row.number);
        EXPECT_EQ(COrvaManager::IsAlphaNumeric(row.text), row.alphaNumeric);
    }
    // Only the space character is trimmed. Tabs at the ends stay, and text made only of spaces
    // becomes empty.
    EXPECT_EQ(COrvaManager::TrimSpaces("  138 0013 8000  "), "138 0013 8000");
    EXPECT_EQ(COrvaManager::TrimSpaces("\t x \t"), "\t x \t");
    EXPECT_EQ(COrvaManager::TrimSpaces("    "), "");
    // The first three and last four digits of an 11-digit number are kept. Any other length, a
    // letter, or a leading space gives "****".
    EXPECT_EQ(COrvaManager::MaskedMobile("13800000000"), "138****0000");
    for (const char* other : {"", "1380000000", "138000000001", "1380000000x", " 3800000000"}) {
        EXPECT_EQ(COrvaManager::MaskedMobile(other), "****") << other;
    }
}

// GetStateMessage replaces the text for seven codes and keeps the server's text for the others. It
// returns the field the message belongs to, and unlisted codes such as 500 and 0 fall to General.
TEST(StateMessages, TheTableReplacesSevenTextsAndNamesTheField)
{
    struct Row
    {
        int code;
        const char* text; // nullptr: the server's text stays
        MessageField field;
    };
    const Row rows[] = {
        {-1, nullptr, MessageField::Account},
        {201, "您填写的手机号格式错误", MessageField::Account},
        {207, nullptr, MessageField::Code},
        {209, "验证码错误", MessageField::Code},
        {301, "账号不存在，请注册后重试！", MessageField::Account},
        {302, nullptr, MessageField::Code},
        {305, "此手机号已经注册过了", MessageField::Account},
        {306, nullptr, MessageField::Account},
        {400, nullptr, MessageField::Account},
        {401, "账号或密码输入错误！", MessageField::General},
        {402, "账号不存在，请注册后重试", MessageField::Account},
        {416, "发送验证码频率过高", MessageField::Code},
        {700, nullptr, MessageField::Account},
        {500, nullptr, MessageField::General},
        {0, nullptr, MessageField::General},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        QString message = QStringLiteral("server text");
        EXPECT_EQ(COrvaManager::GetStateMessage(row.code, message), row.field);
        const QString expected =
            row.text != nullptr ? QString::fromUtf8(row.text) : QStringLiteral("server text");
        EXPECT_EQ(message, expected);
        // A second call on the already replaced text gives the same field and text.
        EXPECT_EQ(COrvaManager::GetStateMessage(row.code, message), row.field);
        EXPECT_EQ(message, expected);
    }
}

} // namespace

/*
 * Checks the LogMask helpers that strip secrets from text before it is logged. Secret shortens one
 * value, Form masks chosen keys of a query or form string, and JsonMembers masks chosen string
 * members found anywhere in JSON-like text. Request applies a built-in set of keys, and Cut bounds
 * long text. Each table row pairs an input with the exact expected output and carries a name for
 * the failure message. The hostile texts at the end are only run through both maskers, with the
 * results discarded.
 */
#include "diag/LogMask.h"
#include "HostileJson.h"

#include <gtest/gtest.h>

namespace {

TEST(LogMask, SecretsKeepFourCharactersAndShortOnesNone)
{
    // "TGT-8f2c91d0" is 12 bytes, so its first four, "TGT-", are kept and the marker follows them.
    EXPECT_EQ(LogMask::Secret("TGT-8f2c91d0"), "TGT-\xe2\x80\xa6");
    // A seven-byte value and the empty one keep nothing and become three asterisks.
    EXPECT_EQ(LogMask::Secret("1234567"), "***");
    EXPECT_EQ(LogMask::Secret(""), "***");
}

TEST(LogMask, FormValuesOfTheNamedKeysAreMasked)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::string masked;
    };
    // A key matches only at the start of a pair: "x=p=1" keeps its value, and a ? inside a
    // password does not start a new pair. Pairs without = or with an empty key pass through as
    // they are.
    for (const Case& row : {
             Case{"sign-in body", "m=13800000000&p=s3cret%21&source=tpc&signature=abc",
                  "m=13800000000&p=***&source=tpc&signature=abc"},
             Case{"empty password", "p=&m=1", "p=***&m=1"},
             Case{"a question mark inside a password", "m=1&p=ab?cd&p=?x", "m=1&p=***&p=***"},
             Case{"address with a ticket", "http://127.0.0.1:1/uc/validate-user?d_t=TGT-8f2c91d0e",
                  "http://127.0.0.1:1/uc/validate-user?d_t=TGT-\xe2\x80\xa6"},
             Case{"nothing to mask", "a=1&&b&=2&", "a=1&&b&=2&"},
             Case{"empty", "", ""},
             Case{"key only in a value", "x=p=1", "x=p=1"},
         }) {
        // Values of the first list's keys become *** entirely; values of the second list's keys
        // are shortened the way Secret does.
        EXPECT_EQ(LogMask::Form(row.text, {"p"}, {"d_t"}), row.masked) << row.name;
    }
}

TEST(LogMask, JsonMembersAreMaskedWhereverTheyStand)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::string masked;
    };
    // Members match by key at any depth and with spaces around the colon. A string that merely
    // equals a key name, a number value and text that is no JSON stay as they are. An unterminated
    // string is still shortened.
    for (const Case& row : {
             Case{
                 "sign-in reply",
                 R"({"status":200,"ticket":"TGT-8f2c91d0","data":{"token" : "9d7e6f5a4b3c","account":"u1"}})",
                 R"({"status":200,"ticket":"TGT-)"
                 "\xe2\x80\xa6"
                 R"(","data":{"token" : "9d7e)"
                 "\xe2\x80\xa6"
                 R"(","account":"u1"}})"},
             Case{"escaped quotes", R"({"token":"ab\"cdefgh","x":"token"})",
                  R"({"token":"ab\")"
                  "\xe2\x80\xa6"
                  R"(","x":"token"})"},
             Case{"a value named like a key", R"({"x":"ticket","y":1})", R"({"x":"ticket","y":1})"},
             Case{"not a string", R"({"ticket":12345678901})", R"({"ticket":12345678901})"},
             Case{"truncated", R"({"ticket":"TGT-8f2c91d0)",
                  R"({"ticket":"TGT-)"
                  "\xe2\x80\xa6"},
             Case{"not json", "远程连接异常", "远程连接异常"},
         }) {
        EXPECT_EQ(LogMask::JsonMembers(row.text, {"ticket", "token"}), row.masked) << row.name;
    }
    // Each malformed text from HostileJson::Texts only has to pass through both maskers; the
    // results are thrown away.
    for (const auto& row : HostileJson::Texts()) {
        (void)LogMask::JsonMembers(row.text, {"ticket", "token"});
        (void)LogMask::Form(row.text, {"p"}, {"d_t"});
    }
}

} // namespace

// Request takes no key lists: the rows show that it blanks smsCode, pwd, repwd, p and signature
// and shortens d_t, ticket and logoutTicket.
TEST(LogMask, RequestsLoseEverySecretTheClientSends)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::string masked;
    };
    for (const Case& row : {
             Case{"user config address", "http://h/uc/validate-user?d_t=TGT-8f2c91d0e",
                  "http://h/uc/validate-user?d_t=TGT-\xe2\x80\xa6"},
             Case{"registration body", "m=1&smsCode=123456&pwd=x&repwd=x&ticket=ST-99887766",
                  "m=1&smsCode=***&pwd=***&repwd=***&ticket=ST-9\xe2\x80\xa6"},
             Case{"notice form", "mobile=1&logoutTicket=TGT-abcdef12",
                  "mobile=1&logoutTicket=TGT-\xe2\x80\xa6"},
             // The digest covers the password: with it a word list would find the password.
             Case{"signed sign-in body", "m=13800000000&p=s3cret&signature=0cc175b9c0f1b6a831c399e269772661",
                  "m=13800000000&p=***&signature=***"},
             Case{"signature first", "signature=0cc175b9c0f1b6a8&p=x", "signature=***&p=***"},
         }) {
        // "ST-99887766" is 11 bytes, so "ST-9" stays, while "TGT-abcdef12" keeps "TGT-": four
        // characters in each case.
        EXPECT_EQ(LogMask::Request(row.text), row.masked) << row.name;
    }
}

TEST(LogMask, LongTextIsCutOnACharacterAndKeepsItsLength)
{
    EXPECT_EQ(LogMask::Cut("short"), "short");
    EXPECT_EQ(LogMask::Cut(std::string(1024, 'a')), std::string(1024, 'a'));
    // 20 * 1024 * 1024 = 20971520 bytes; Cut keeps the first 1024 by default and appends the
    // marker and the full length. Text of exactly 1024 bytes is left whole.
    const std::string huge(20 * 1024 * 1024, 'x');
    const std::string cut = LogMask::Cut(huge);
    EXPECT_EQ(cut, std::string(1024, 'x') + "\xe2\x80\xa6(20971520 bytes)");
    // "会" is three bytes: a limit inside it keeps none of it.
    EXPECT_EQ(LogMask::Cut("ab\xe4\xbc\x9a", 3), "ab\xe2\x80\xa6(5 bytes)");
}

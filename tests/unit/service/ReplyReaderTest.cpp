/*
 * Runs the three reply readers (login, user config and state) over tables of HTTP code and body
 * pairs, and compares the outcome and the fields each reader fills in. The rows follow the order
 * in which a reply is judged. First comes the transport: the code, or an empty body. Then parsing.
 * Last come the field kinds: a parsed reply with a field of the wrong kind becomes Refused,
 * carrying kMalformedReplyCode and the shared malformed text. A last loop feeds hostile JSON texts
 * to all three readers and checks that none of them gives a success a caller could act on.
 */
#include "service/ReplyReader.h"
#include "HostileJson.h"

#include <gtest/gtest.h>

namespace {

using enum ReplyOutcome;

// The HTTP code is judged before the body: 404 with a well-formed status 200 is still a transport
// failure. A parse failure, in turn, comes before any check of content.
TEST(ReplyReader, SignInRepliesAreJudgedInOrder)
{
    struct Row
    {
        const char* name;
        int http;
        std::string body;
        ReplyOutcome outcome;
        int status;
        QString message;
    };
    // The malformed text comes from the reader itself, so these rows keep matching whatever text
    // it supplies.
    const QString malformed = ReplyReader::MalformedReplyText();
    // The status may be a JSON number or text made only of digits, so "301" reads as 301. Text
    // with letters after the digits, empty text, true, and values beyond the integer range are
    // malformed. A number used as the message becomes its digits, even 1e19, which is out of range
    // as a status. Five thousand nested brackets give a parse failure rather than a crash.
    const Row rows[] = {
        {"404 with a body is a transport failure", 404, R"({"status":200})", TransportFailure, 0, {}},
        {"200 with an empty body is a transport failure", 200, "", TransportFailure, 0, {}},
        {"not JSON", 200, "<html>502 Bad Gateway</html>", ParseFailure, 0, {}},
        {"trailing garbage", 200, R"({"status":200} x)", ParseFailure, 0, {}},
        {"wrong password", 200, R"({"status":401,"message":"pwd"})", Refused, 401, "pwd"},
        {"status as text", 200, R"({"status":"301","message":"x"})", Refused, 301, "x"},
        {"number message as its digits", 200, R"({"status":500,"message":12})", Refused, 500, "12"},
        {"comments are allowed", 200, "// note\n{\"status\":402 /* c */}", Refused, 402, ""},
        {"not an object", 200, "[1,2]", Refused, kMalformedReplyCode, malformed},
        {"no status", 200, R"({"message":"m"})", Refused, kMalformedReplyCode, malformed},
        {"empty status", 200, R"({"status":""})", Refused, kMalformedReplyCode, malformed},
        {"status not numeric", 200, R"({"status":"200abc"})", Refused, kMalformedReplyCode, malformed},
        {"status out of range", 200, R"({"status":99999999999})", Refused, kMalformedReplyCode, malformed},
        {"status a whole real beyond 64 bits", 200, R"({"status":1e19})", Refused, kMalformedReplyCode,
         malformed},
        {"message a whole real beyond 64 bits", 200, R"({"status":401,"message":1e19})", Refused, 401,
         "10000000000000000000"},
        {"status true", 200, R"({"status":true})", Refused, kMalformedReplyCode, malformed},
        {"message is an object", 200, R"({"status":401,"message":{"a":1}})", Refused, kMalformedReplyCode,
         malformed},
        {"ticket is an array", 200, R"({"status":200,"ticket":[]})", Refused, kMalformedReplyCode, malformed},
        {"deep nesting", 200, std::string(5000, '[') + std::string(5000, ']'), ParseFailure, 0, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const LoginReply reply = ReplyReader::ReadLoginReply(row.http, row.body);
        EXPECT_EQ(reply.outcome, row.outcome);
        EXPECT_EQ(reply.status, row.status);
        EXPECT_EQ(reply.message, row.message);
    }
}

// Success needs status 200, here written as text. The ticket and the three credentials inside
// "data" come back as strings.
TEST(ReplyReader, ASuccessfulSignInCarriesTicketAndImCredentials)
{
    const auto reply = ReplyReader::ReadLoginReply(
        200,
        R"({"status":"200","message":"成功","ticket":"T-1","data":{"appKey":"k","token":"tok","account":"acc"}})");
    EXPECT_EQ(reply.outcome, Success);
    EXPECT_EQ(reply.message, QStringLiteral("成功"));
    EXPECT_EQ(reply.ticket, "T-1");
    EXPECT_EQ(reply.appKey, "k");
    EXPECT_EQ(reply.token, "tok");
    EXPECT_EQ(reply.account, "acc");

    // "data" is read only when it is an object.
    const auto noData = ReplyReader::ReadLoginReply(200, R"({"status":200,"ticket":7,"data":"x"})");
    EXPECT_EQ(noData.outcome, Success);
    // A numeric ticket is turned into its digits: 7 reads as "7".
    EXPECT_EQ(noData.ticket, "7");
    EXPECT_EQ(noData.appKey, "");
}

// The id is read as an exact 64-bit integer. 9007199254740993 is 2^53 + 1, which a double cannot
// hold, so reading it through a double would change the last digit. A missing id is a success with
// 0. An id given as text or as a fraction, or a body that is not an object, is Refused.
TEST(ReplyReader, UserConfigReplies)
{
    struct Row
    {
        const char* name;
        int http;
        std::string body;
        ReplyOutcome outcome;
        std::int64_t id;
    };
    const Row rows[] = {
        {"id", 200, R"({"id":9007199254740993})", Success, 9007199254740993LL},
        {"missing id reads 0", 200, R"({"name":"x"})", Success, 0},
        {"transport", 500, R"({"id":1})", TransportFailure, 0},
        {"parse", 200, "{", ParseFailure, 0},
        {"id as text", 200, R"({"id":"12"})", Refused, 0},
        {"id fractional", 200, R"({"id":1.5})", Refused, 0},
        {"not an object", 200, "12", Refused, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto reply = ReplyReader::ReadUserConfigReply(row.http, row.body);
        EXPECT_EQ(reply.outcome, row.outcome);
        EXPECT_EQ(reply.id, row.id);
        // Only a Refused reply carries a message; every other outcome leaves it empty.
        EXPECT_EQ(reply.message.isEmpty(), row.outcome != Refused);
    }
}

// A missing or null "state" is a success with state 0. Numeric text is accepted ("416" gives 416),
// while words, objects and true are malformed. A numeric resInfo becomes its digits: 42 reads as
// "42".
TEST(ReplyReader, StateReplies)
{
    struct Row
    {
        const char* name;
        int http;
        std::string body;
        ReplyOutcome outcome;
        int state;
        QString stateInfo;
        std::string resInfo;
    };
    const QString malformed = ReplyReader::MalformedReplyText();
    const Row rows[] = {
        {"missing state is success", 200, R"({"resInfo":"T"})", Success, 0, "", "T"},
        {"state 0 with a number resInfo", 200, R"({"state":0,"resInfo":42})", Success, 0, "", "42"},
        {"refused", 200, R"({"state":209,"stateInfo":"错"})", Refused, 209, QStringLiteral("错"), ""},
        {"state as numeric text", 200, R"({"state":"416"})", Refused, 416, "", ""},
        {"state null counts as missing", 200, R"({"state":null})", Success, 0, "", ""},
        {"state as words", 200, R"({"state":"ok"})", Refused, kMalformedReplyCode, malformed, ""},
        {"state as an object", 200, R"({"state":{}})", Refused, kMalformedReplyCode, malformed, ""},
        {"state true", 200, R"({"state":true})", Refused, kMalformedReplyCode, malformed, ""},
        {"stateInfo an array", 200, R"({"state":1,"stateInfo":[]})", Refused, kMalformedReplyCode, malformed,
         ""},
        {"a string at the top", 200, R"("state")", Refused, kMalformedReplyCode, malformed, ""},
        {"transport", 0, "", TransportFailure, 0, "", ""},
        {"parse", 200, "state=0", ParseFailure, 0, "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto reply = ReplyReader::ReadStateReply(row.http, row.body);
        EXPECT_EQ(reply.outcome, row.outcome);
        EXPECT_EQ(reply.state, row.state);
        EXPECT_EQ(reply.stateInfo, row.stateInfo);
        EXPECT_EQ(reply.resInfo, row.resInfo);
    }
}

// Hostile replies carry nothing a window could act on, and no reader fails on them.
TEST(ReplyReader, HostileRepliesAreNeverASuccess)
{
    for (const auto& row : HostileJson::Texts()) {
        SCOPED_TRACE(row.name);
        // A login success needs a status of 200, so no hostile text may reach it.
        EXPECT_NE(ReplyReader::ReadLoginReply(200, row.text).outcome, Success);
        // A state reply without "state" is a success by the service's rules; none here names a step.
        const auto state = ReplyReader::ReadStateReply(200, row.text);
        EXPECT_TRUE(state.outcome != Success || state.resInfo.empty());
        // A user-config reply without an "id" is a success with no id: only the id matters.
        const auto config = ReplyReader::ReadUserConfigReply(200, row.text);
        EXPECT_TRUE(config.outcome != Success || config.id == 0) << config.id;
    }
}

} // namespace

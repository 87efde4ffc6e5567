/*
 * Builds named JSON texts that are deeply nested, out of range, badly encoded, empty, not objects,
 * oversized or wrongly typed, followed by every proper prefix of one well-formed reply, for
 * feeding reply parsing. Each Text pairs a label that names the case with the text itself.
 */
#include "HostileJson.h"

namespace HostileJson {

std::vector<Text> Texts()
{
    using namespace std::string_literals;
    // A well-formed reply; only its prefixes enter the list.
    const std::string document =
        R"({"status":200,"message":"ok","ticket":"t","data":{"appKey":"k","token":"x","account":"a"},)"
        R"("state":0,"stateInfo":"","resInfo":"","id":7,"err_code":200,"login_step":3,"msg_body":"m"})";
    // The "s" suffix on the NUL case keeps the bytes after the embedded zero, and 4 << 20 makes
    // the huge string 4194304 characters.
    std::vector<Text> texts = {
        {"1001 nested arrays", std::string(1001, '[') + std::string(1001, ']')},
        {"deep unclosed objects",
         [] {
             std::string text;
             // 100000 copies of a 5-byte opener that nothing closes: 500000 bytes.
             for (int i = 0; i < 100000; ++i) {
                 text += R"({"a":)";
             }
             return text;
         }()},
        {"100000 nested arrays", std::string(100000, '[') + std::string(100000, ']')},
        {"nesting inside a member", R"({"status":200,"data":)" + std::string(5000, '[')},
        {"number beyond double", R"({"status":1e999999,"err_code":-1e999999})"},
        {"integer beyond 64 bits", R"({"status":123456789012345678901234567890,"id":-99999999999999999999})"},
        {"whole reals between 2^63 and 2^64",
         R"({"status":1e19,"message":1.5e19,"state":1e19,"stateInfo":1e19,"id":1e19,"err_code":1e19})"},
        {"a million digits", R"({"status":)" + std::string(1000000, '9') + "}"},
        {"invalid UTF-8", "{\"message\":\"\xff\xfe\xc3(\",\"msg_body\":\"\xed\xa0\x80\"}"},
        {"lone surrogate escape", R"({"message":"\ud800","msg_body":"\udfff\u0000"})"},
        {"NUL bytes", "{\"status\":200,\0\"message\":\"x\"}"s},
        {"empty", ""},
        {"only spaces", "   \n\t"},
        {"top-level scalar", "42"},
        {"top-level string", R"("status")"},
        {"huge string", R"({"message":")" + std::string(4 << 20, 'x') + R"("})"},
        {"wrong types everywhere",
         R"({"status":[],"message":{},"ticket":1,"data":"x","state":{},"id":"7","err_code":"200",)"
         R"("login_step":null,"msg_body":[1],"msgs":{},"msg":3,"type":7})"},
    };
    // Lengths run from 0 to size - 1, so the complete document never appears; a document of N
    // bytes adds N cases, "truncated at 0" to "truncated at N-1".
    for (std::size_t length = 0; length < document.size(); ++length) {
        texts.push_back({"truncated at " + std::to_string(length), document.substr(0, length)});
    }
    return texts;
}

} // namespace HostileJson

/*
 * Reads a server notice: the content is URL-decoded and parsed as a JSON object, and it is
 * accepted only when "res" is "logout" or "uppwd". Anything else gives nothing.
 */
#include "service/ServerNotice.h"

#include "diag/Log.h"
#include "diag/LogMask.h"
#include "platform/JsonReader.h"
#include "service/OrvaManager.h"

std::optional<ServerNotice> ReadServerNotice(const std::string& content)
{
    const std::string decoded = COrvaManager::UrlDecode(content);
    // The ticket is masked in this log line.
    LOG_VERB << "IM receive Message: szMsgDecode[" << LogMask::JsonMembers(decoded, {"logoutTicket"}) << "]";
    if (decoded.empty()) {
        return std::nullopt;
    }
    const std::optional<Json::Value> notice = JsonReader::Parse(decoded);
    if (!notice || !notice->isObject()) {
        return std::nullopt;
    }
    ServerNotice read;
    read.kind = JsonReader::TextOf(*notice, "res");
    if (read.kind != "logout" && read.kind != "uppwd") {
        return std::nullopt;
    }
    // "msg" is decoded again, after the whole content was decoded.
    read.text = COrvaManager::UrlDecode(JsonReader::TextOf(*notice, "msg"));
    LOG_VERB << "IM receive Message: msgDecode[" << read.text << "]";
    read.ticket = JsonReader::TextOf(*notice, "logoutTicket");
    return read;
}

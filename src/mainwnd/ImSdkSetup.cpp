/*
 * Starts the IM library with a JSON configuration built from the environment settings. The app key
 * and server address come from GetEnvironmentSettings, and fixed library options sit under
 * global_config. InitImSdk passes the result to SDKInstance::Init and logs when it fails.
 */
#include "mainwnd/ImSdkSetup.h"

#include "diag/Log.h"
#include "environment/Environment.h"
#include "im/SDKInstance.h"
#include "platform/JsonReader.h"

#include <json/json.h>

namespace {

std::string ImConfiguration()
{
    const EnvironmentSettings& environment = GetEnvironmentSettings();
    Json::Value global(Json::objectValue);
    global["sdk_log_level"] = 5;
    global["preload_attach"] = true;
    global["preload_image_quality"] = -1;
    global["sync_session_ack"] = true;
    global["login_retry_max_times"] = 0;
    global["caching_markread_time"] = 1000;
    global["caching_markread_count"] = 10;
    global["db_encrypt_key"] = "";
    global["preload_image_resize"] = "";
    Json::Value config(Json::objectValue);
    // Read at call time, so a profile loaded before InitImSdk supplies the server address.
    config["app_key"] = environment.imAppKey;
    config["server_address"] = environment.imServer;
    config["global_config"] = global;
    return JsonReader::Compact(config);
}

} // namespace

bool InitImSdk()
{
    // The empty install folder makes SDKInstance load the library from the application folder.
    if (!nim::SDKInstance::Get().Init(std::string(), "Examora", ImConfiguration())) {
        LOG_ERROR << "the IM library did not start; the client runs without the IM channel";
        return false;
    }
    return true;
}

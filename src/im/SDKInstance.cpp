/*
 * Wraps the IM library loaded with dlopen. Init loads it and calls its init function, Function
 * resolves and caches each symbol, and the other methods cast a symbol to its C signature and call
 * it. Results come back through the file-local trampolines. Login and logout results carry a
 * number parked by Park and redeemed by TakePending, while event callbacks read the callables
 * stored by Register. One mutex guards the library handle, the symbol cache, the registered
 * callables and the pending maps; it is released before any library function or callable is
 * called.
 */
#include "im/SDKInstance.h"

#include "diag/Log.h"
#include "environment/Environment.h"
#include "platform/JsonReader.h"
#include "platform/ProxyChoice.h"

#include <json/json.h>

#include <dlfcn.h>

#include <cstdio>
#include <memory>

namespace nim {

namespace {

using JsonCallback = void (*)(const char* json, const void* user);
using TalkCallback = void (*)(const char* content, const char* extension, const void* user);

using InitFunction = bool (*)(const char*, const char*, const char*);
using LoginFunction = void (*)(const char*, const char*, const char*, const char*, JsonCallback, const void*);
using LogoutFunction = void (*)(int, const char*, JsonCallback, const void*);
using RegisterFunction = void (*)(const char*, JsonCallback, const void*);
using RegisterTalkFunction = void (*)(const char*, TalkCallback, const void*);
using UuidFunction = char* (*)();
using FreeFunction = void (*)(void*);

// One-shot callables stay with the wrapper; the library gets a number standing for them, so a
// result that arrives after the last one (a library or service that repeats itself) finds nothing
// to call instead of a freed callable.
void OnLogin(const char* json, const void* user)
{
    const LoginRes result = ParseLoginRes(json);
    // A login result is the last one once its step reaches 3 or its code is not 200. A step-1
    // success keeps the parked callable for later steps; a step-3 success or any failure removes
    // it.
    const bool last = result.login_step_ >= 3 || result.res_code_ != 200;
    if (const LoginCallback callback = SDKInstance::Get().TakePending<LoginCallback>(user, last)) {
        callback(result);
    }
}

void OnLogout(const char* json, const void* user)
{
    if (const LogoutCallback callback = SDKInstance::Get().TakePending<LogoutCallback>(user, true)) {
        callback(ParseLogoutCode(json));
    }
}

void OnDisconnect(const char*, const void*)
{
    // Callbacks returns a copy taken under the lock, so the callable runs without the mutex held,
    // and a registration made meanwhile does not replace it mid-call.
    if (const auto callback = SDKInstance::Get().Callbacks().disconnect) {
        callback();
    }
}

void OnKickout(const char* json, const void*)
{
    if (const auto callback = SDKInstance::Get().Callbacks().kickout) {
        callback(ParseKickoutRes(json));
    }
}

void OnRelogin(const char* json, const void*)
{
    if (const auto callback = SDKInstance::Get().Callbacks().relogin) {
        callback(ParseLoginRes(json));
    }
}

void OnReceive(const char* content, const char*, const void*)
{
    if (const auto callback = SDKInstance::Get().Callbacks().receive) {
        callback(ParseMessage(content));
    }
}

void OnReceiveMany(const char* content, const char*, const void*)
{
    if (const auto callback = SDKInstance::Get().Callbacks().receiveMany) {
        callback(ParseMessages(content));
    }
}

} // namespace

SDKInstance& SDKInstance::Get()
{
    static SDKInstance instance;
    return instance;
}

bool SDKInstance::Init(const std::string& installFolder, const std::string& dataFolder,
                       const std::string& configJson, const std::string& libraryName)
{
    {
        // The lock covers only the loading: Function takes the same non-recursive mutex, so it
        // must be released before the init function is looked up.
        const std::lock_guard lock(m_mutex);
        if (m_library == nullptr) {
            // GetExeDir ends in "/", so the name is appended directly; a given installFolder needs
            // its own trailing separator.
            const std::string folder = installFolder.empty() ? GetExeDir().toStdString() : installFolder;
            // RTLD_NOW resolves all of the library's symbols now, so a missing dependency fails
            // here rather than at a later call.
            m_library = dlopen((folder + libraryName).c_str(), RTLD_NOW | RTLD_LOCAL);
            if (m_library == nullptr) {
                LOG_ERROR << "cannot load the IM library:[" << dlerror() << "]";
                return false;
            }
        }
    }
    const auto init = reinterpret_cast<InitFunction>(Function("nim_client_init"));
    // The library gets installFolder as passed, which stays empty when the application folder was
    // used. A repeated Init skips loading but calls the init function again.
    return init != nullptr && init(dataFolder.c_str(), installFolder.c_str(), configJson.c_str());
}

void* SDKInstance::Function(const char* name)
{
    const std::lock_guard lock(m_mutex);
    // Only found addresses are cached: a missing name is looked up and printed again on every
    // call.
    const auto found = m_functions.find(name);
    if (found != m_functions.end()) {
        return found->second;
    }
    void* address = m_library != nullptr ? dlsym(m_library, name) : nullptr;
    if (address == nullptr) {
        std::printf("function [ %s ] not found \n", name);
        std::fflush(stdout);
        return nullptr;
    }
    m_functions.emplace(name, address);
    return address;
}

bool SDKInstance::Login(const std::string& appKey, const std::string& account, const std::string& token,
                        LoginCallback callback)
{
    if (appKey.empty() || account.empty() || token.empty()) {
        return false;
    }
    const auto login = reinterpret_cast<LoginFunction>(Function("nim_client_login"));
    if (login == nullptr) {
        return false;
    }
    // The link goes through the proxy every other channel takes.
    Json::Value extension(Json::objectValue);
    // ProxyChoice::For picks the proxy for the IM server address from the environment settings.
    extension["proxy"] = ProxyChoice::For(GetEnvironmentSettings().imServer);
    const std::string json = JsonReader::Compact(extension);
    // The callable stays parked here; the library receives only its number as user data.
    login(appKey.c_str(), account.c_str(), token.c_str(), json.c_str(), &OnLogin, Park(std::move(callback)));
    return true;
}

void SDKInstance::Logout(int logoutType, LogoutCallback callback)
{
    if (const auto logout = reinterpret_cast<LogoutFunction>(Function("nim_client_logout"))) {
        logout(logoutType, "", &OnLogout, Park(std::move(callback)));
    }
}

void SDKInstance::ReloginNow()
{
    {
        // Checked first, so a call before Init prints no "not found" line.
        const std::lock_guard lock(m_mutex);
        if (m_library == nullptr) {
            return;
        }
    }
    using ReloginNowFunction = void (*)();
    if (const auto relogin = reinterpret_cast<ReloginNowFunction>(Function("nim_client_relogin_now"))) {
        relogin();
    }
}

template <typename Callable>
const void* SDKInstance::Park(Callable callback)
{
    const std::lock_guard lock(m_mutex);
    // Pre-increment makes the first number 1, so the user data is never null, and the numbers
    // count up, so a new callable does not take an earlier one's number.
    const std::uintptr_t key = ++m_lastPending;
    // std::get by type picks the map for this callable's type, so login and logout callables are
    // parked apart.
    std::get<std::map<std::uintptr_t, Callable>>(m_pending).emplace(key, std::move(callback));
    // A number, never an address: a result that comes after its callable is gone finds no entry,
    // and a new callable never takes an old one's number.
    return reinterpret_cast<const void*>(key); // NOLINT(performance-no-int-to-ptr)
}

template <typename Callable>
Callable SDKInstance::TakePending(const void* user, bool last)
{
    const std::lock_guard lock(m_mutex);
    auto& parked = std::get<std::map<std::uintptr_t, Callable>>(m_pending);
    const auto found = parked.find(reinterpret_cast<std::uintptr_t>(user));
    if (found == parked.end()) {
        return {};
    }
    // An intermediate result gets a copy, leaving the entry for the results still to come.
    if (!last) {
        return found->second;
    }
    Callable callback = std::move(found->second);
    parked.erase(found);
    return callback;
}

// Explicit instantiations for the two callable types the pending tuple holds, since the template
// is defined only in this file.
template LoginCallback SDKInstance::TakePending<LoginCallback>(const void*, bool);
template LogoutCallback SDKInstance::TakePending<LogoutCallback>(const void*, bool);

template <typename Callable, typename RegisterFunctionType, typename Trampoline>
void SDKInstance::Register(Callable Registered::*slot, Callable callback, const char* function,
                           Trampoline trampoline)
{
    {
        const std::lock_guard lock(m_mutex);
        // Stored before the trampoline is registered, so an event arriving straight after finds
        // the new callable.
        m_registered.*slot = std::move(callback);
    }
    if (const auto reg = reinterpret_cast<RegisterFunctionType>(Function(function))) {
        // No user data: the trampolines find their callable through Callbacks.
        reg("", trampoline, nullptr);
    }
}

void SDKInstance::RegDisconnectCb(DisconnectCallback callback)
{
    Register<DisconnectCallback, RegisterFunction>(&Registered::disconnect, std::move(callback),
                                                   "nim_client_reg_disconnect_cb", &OnDisconnect);
}

void SDKInstance::RegKickoutCb(KickoutCallback callback)
{
    Register<KickoutCallback, RegisterFunction>(&Registered::kickout, std::move(callback),
                                                "nim_client_reg_kickout_cb", &OnKickout);
}

void SDKInstance::RegAutoReloginCb(LoginCallback callback)
{
    Register<LoginCallback, RegisterFunction>(&Registered::relogin, std::move(callback),
                                              "nim_client_reg_auto_relogin_cb", &OnRelogin);
}

void SDKInstance::RegReceiveCb(ReceiveCallback callback)
{
    Register<ReceiveCallback, RegisterTalkFunction>(&Registered::receive, std::move(callback),
                                                    "nim_talk_reg_receive_cb", &OnReceive);
}

void SDKInstance::RegReceiveMessagesCb(ReceiveMessagesCallback callback)
{
    Register<ReceiveMessagesCallback, RegisterTalkFunction>(&Registered::receiveMany, std::move(callback),
                                                            "nim_talk_reg_receive_msgs_cb", &OnReceiveMany);
}

SDKInstance::Registered SDKInstance::Callbacks() const
{
    const std::lock_guard lock(m_mutex);
    return m_registered;
}

std::string SDKInstance::GetUuid()
{
    const auto uuid = reinterpret_cast<UuidFunction>(Function("nim_tool_get_uuid"));
    const auto release = reinterpret_cast<FreeFunction>(Function("nim_global_free_buf"));
    if (uuid == nullptr) {
        return {};
    }
    // The library's buffer is copied into a std::string and then handed back to the library to
    // free; a null result gives an empty text.
    char* text = uuid();
    std::string copy = text != nullptr ? text : "";
    if (release != nullptr && text != nullptr) {
        release(text);
    }
    return copy;
}

} // namespace nim

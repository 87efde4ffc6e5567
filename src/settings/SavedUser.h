#pragma once

#include <QString>

#include <utility>

// One remembered account of the users file. Build it with designated initialisers
// ({.userName = …, .userPwd = …}): the compiler then holds every field to its name.
struct SavedUser
{
    QString section{}; // the users-file section it was read from, e.g. "User_3"
    QString userName{};
    QString userPwd{};
    QString userTicket{};
    QString appkey{};
    QString account{};
    QString token{};
    bool isRememberPwd = false;
    bool isAutoLogin = false;

    friend bool operator==(const SavedUser&, const SavedUser&) = default;
};

// The credentials of a remembered account, by the key both stores name them with (the users file
// and the keyring entry), in the order they are written.
inline constexpr std::pair<const char*, QString SavedUser::*> kCredentialFields[] = {
    {"userPwd", &SavedUser::userPwd},
    {"userTicket", &SavedUser::userTicket},
    {"appkey", &SavedUser::appkey},
    {"account", &SavedUser::account},
    {"token", &SavedUser::token}};

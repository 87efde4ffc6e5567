#pragma once

#include <QString>

#include <filesystem>

// Where the log may go when the settings name a folder of their own ("use_custom_logdir"): a folder
// of another user could hand the client a file or a link of theirs, and with it the log's lines or
// a change of mode through it. A folder of the user's own is taken; a shared folder that keeps
// everyone's files apart (sticky, like /var/tmp) gets a private folder of the user's inside it;
// anything else is refused, and the log stays in the default folder.
namespace LogFolder {

struct Choice
{
    // The folder to write in, ending in "/".
    QString folder;
    // Why the folder asked for was not taken; empty when it was (or its private folder inside).
    QString refusal;
};

// The folder for a log file named fileName (no folder part) when the settings ask for wanted.
// A missing folder is made, private to the user. A log file of that name that is already there
// must be a plain file of the user's with no other name; fallback is used otherwise.
[[nodiscard]] Choice Choose(const QString& wanted, const QString& fallback, const QString& fileName);

// Makes folder and its missing parents, each readable by its owner only (a log says much about its
// user); folders that exist keep their modes.
void MakeFolders(const std::filesystem::path& folder);

} // namespace LogFolder

#pragma once
// The system user and group the service runs as ("norvo" both), and the handing over of the
// service's folders to them at installation.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace norvo {

inline constexpr const char* ServiceAccountName = "norvo";

// The id of the service's group, when it exists on this machine.
std::optional<gid_t> ServiceGroupId();

// "owner X, group Y, mode 0NNN" of a path (links followed), for messages about who may reach it;
// the system's reason when it cannot be read.
std::string OwnerAndModeText(const std::string& APath);

// True when the program runs as the service's user.
bool RunsAsServiceAccount();

// What the service's user must be able to do with a path: read a file, list and read a folder,
// write in a folder, or run a program file.
enum class TServiceAccess { Read, ReadFolder, WriteFolder, Run };

struct TServiceAccessNeed {
  std::string Path;
  TServiceAccess Access;
};

// Tries, as the service's user (its user, its group and the groups it is a member of, as systemd
// starts it), to pass through every folder above each path and to read or write it as needed.
// Empty when it can; otherwise a message naming the first path it cannot reach, its owner,
// group and mode, and the right it lacks. A path that does not exist is passed over. A path that
// is a link another user than root or the service's made (IsFollowedLink) fails whatever it points
// to: the service does not follow it, and the message says to remove it. No advice ever changes a
// right through a link (chown and chmod follow it): a link the service cannot use is named with
// its target.
std::string ServiceAccountAccessFailure(const std::vector<TServiceAccessNeed>& ANeeds);

// A file root has just created in one of the service's folders (a folder the service's user
// owns, as the installation leaves the data and log folders) goes to the service's user and
// group and loses every right of other users, as the installation leaves the files there: the
// service goes on writing, renaming and removing it. AFd is the descriptor the file was created
// through (its owner is set on it, never through a name), AFolder one of the folder it was
// created in. Nothing changes for a program that is not root, in a folder of anyone else, or
// where the service's user does not exist. False with errno when the system refuses.
bool GiveNewFileToService(int AFolder, int AFd);

// Creates the system group and user when missing (groupadd/useradd --system; no home, no login
// shell). Raises EInOutError when they are missing and cannot be created (not root...).
void EnsureServiceAccount();

// True for the folders that other programs and users share ("/", "/usr/bin", "/opt", "/var/lib"...,
// however spelled): handing one of them to the service's user would give it the whole system.
bool IsSharedSystemFolder(const std::string& AFolder);

// Gives the folder and everything in it to the service's user and group: folders 2770 (what
// members of the group create stays in the group), files lose every right of other users and,
// with AGroupWrites, become writable by the group. Raises EInOutError on the first failure, and
// for a shared system folder before anything changes. The walk goes through descriptors and
// never follows a link: nothing outside the folder changes hands, whatever its users plant in it.
void GiveToServiceAccount(const std::string& AFolder, bool AGroupWrites);

// Keeps the folder and everything in it root's and lets the service's group read it: folders
// 2750, files 0640. For what only root writes and the service reads (the settings). Walks and
// raises as GiveToServiceAccount does.
void ShareWithServiceGroup(const std::string& AFolder);

}  // namespace norvo

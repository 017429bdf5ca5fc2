#pragma once
// The system user and group the service runs as ("norvo" both), and the handing over of the
// service's folders to them at installation.
#include <sys/types.h>

#include <optional>
#include <string>

namespace norvo {

inline constexpr const char* ServiceAccountName = "norvo";

// The id of the service's group, when it exists on this machine.
std::optional<gid_t> ServiceGroupId();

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

#pragma once

#include "platform/FileDescriptor.h"
#include "platform/Files.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

// Who may do what with a file beyond its owner, group and mode: its access control list and its extended
// attributes, carried from a file to the new file that takes its place.
namespace lindquay::platform {

// What of a file's access the new file could not take.
struct AccessLoss
{
    // The access control list: the new file then gives nobody more than the old one did (the group's bits are
    // narrowed to what the list gave the group), and those the list named lose their access.
    std::error_code acl;
    struct Attribute
    {
        std::string name;
        std::error_code error;
    };
    std::vector<Attribute> attributes; // the extended attributes not copied
    // The extended attributes could not be listed at all.
    std::error_code listing;

    bool none() const { return !acl && attributes.empty() && !listing; }
};

// Gives to the access of the file at from (which access describes as it was found): its owner and group
// where the process may, its extended attributes (user.*, and security.* and trusted.* where the process may
// set them), its access control list, and last its mode, so that no later step clears a set-ID bit. Call it
// after the last write to to: a write by anyone but root clears the set-ID bits. Never gives more access
// than from has.
AccessLoss copyAccess(const std::filesystem::path& from, const FileDescriptor& to, const FileAccess& access);

} // namespace lindquay::platform

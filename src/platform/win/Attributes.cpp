#include "platform/Attributes.h"

#include "platform/win/WinError.h"

#include <windows.h>

#include <aclapi.h>

namespace lindquay::platform {

namespace {

bool onlyInherited(PACL dacl)
{
    if (dacl == nullptr)
        return false; // no list at all: everyone may do anything, which a new file does not take by itself
    ACL_SIZE_INFORMATION size{};
    if (!::GetAclInformation(dacl, &size, sizeof size, AclSizeInformation))
        return false;
    for (DWORD i = 0; i < size.AceCount; ++i) {
        void* ace = nullptr;
        if (!::GetAce(dacl, i, &ace) || !(static_cast<ACE_HEADER*>(ace)->AceFlags & INHERITED_ACE))
            return false;
    }
    return true;
}

} // namespace

// Windows keeps who may do what in the file's security descriptor: its DACL goes over whole (a new file
// otherwise takes the folder's inherited one), then the read-only attribute. Windows has no owner, group and
// mode bits nor user.* attributes to carry.
AccessLoss copyAccess(const std::filesystem::path& from, const FileDescriptor& to, const FileAccess& access)
{
    AccessLoss loss;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::wstring name = win::widePath(from);
    DWORD rc = ::GetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                       nullptr, &dacl, nullptr, &descriptor);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    if (rc == ERROR_SUCCESS) {
        DWORD revision = 0;
        ::GetSecurityDescriptorControl(descriptor, &control, &revision);
    }
    // A list that only follows its folder's is what the new file beside it has taken already.
    if (rc == ERROR_SUCCESS && !(control & SE_DACL_PROTECTED) && onlyInherited(dacl)) {
        ::LocalFree(descriptor);
        takeAccess(to, access);
        return loss;
    }
    if (rc == ERROR_SUCCESS) {
        // A list of the file's own stays its own; an inherited one keeps following the folder's.
        const SECURITY_INFORMATION what =
            DACL_SECURITY_INFORMATION |
            ((control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION
                                           : UNPROTECTED_DACL_SECURITY_INFORMATION);
        // The handle was opened to write data; changing the list takes a handle with WRITE_DAC.
        HANDLE dac =
            ::ReOpenFile(to.get(), WRITE_DAC, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
        rc = dac == INVALID_HANDLE_VALUE
                 ? ::GetLastError()
                 : ::SetSecurityInfo(dac, SE_FILE_OBJECT, what, nullptr, nullptr, dacl, nullptr);
        if (dac != INVALID_HANDLE_VALUE)
            ::CloseHandle(dac);
        ::LocalFree(descriptor);
    }
    // A file system without security descriptors (FAT, most shares) has nothing to carry.
    if (rc != ERROR_SUCCESS && rc != ERROR_NOT_SUPPORTED && rc != ERROR_INVALID_FUNCTION)
        loss.acl = win::errorOf(rc);
    takeAccess(to, access);
    return loss;
}

} // namespace lindquay::platform

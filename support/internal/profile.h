// The settings calls' one value core: where a target leads, and reading and writing text there,
// shared by the plain settings calls, the value forms and the default settings file. Not part of
// the public interface.
#pragma once

#include "framework/application.h"
#include "framework/strings.h"

namespace hx::internal {

// The comparison of targets and of the default settings file's path: the case of ASCII letters
// only is ignored, as the C run time's case-insensitive comparison does in its default locale.
bool SameIgnoringAsciiCase(LPCWSTR a, LPCWSTR b);

enum class ProfileStore {
    unset,          // an empty target while there is no default settings file
    none,           // "@None"
    application,    // "@Reg" while there is an application object
    ini,
};

struct ProfileTarget {
    ProfileStore store = ProfileStore::unset;
    CString path;           // the target as resolved: an INI path, or "@None", "@Reg"
    int named = 0;          // the caller named the target
    CWinApp* app = nullptr; // for ProfileStore::application

    bool Readable() const { return store == ProfileStore::application || store == ProfileStore::ini; }
};

// An empty target becomes the default settings file, set up first when create is non-zero.
ProfileTarget ResolveProfileTarget(LPCWSTR target, int create);

// The stored text in buffer (capacity characters), or defaultValue when nothing is stored; the
// characters placed. Only for a Readable() target.
int ReadProfileText(const ProfileTarget& target, LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR buffer,
                    int capacity);
// The same as a string of at most 8191 characters.
CString ReadProfileString(const ProfileTarget& target, LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue);
// The write result of the settings calls: 1 for "@None", 0 while unset.
int WriteProfileText(const ProfileTarget& target, LPCWSTR section, LPCWSTR key, LPCWSTR value);

}  // namespace hx::internal

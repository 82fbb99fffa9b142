// Paths: taking a path apart into drive (or UNC share), directory, name and extension and joining
// it again, ending a folder with a backslash, and paths beside the executable.
//
// Each part holds at most 4095 characters (HX_PATH_CAPACITY with its terminator). A surrogate
// unit and the unit after it count as one character that is neither a separator nor a dot.
#pragma once

#include "framework/strings.h"

enum : int { HX_PATH_CAPACITY = 4096 };

// When not empty, HxGetModulePath uses it in place of the executable's path. Set by the application.
extern wchar_t g_ModuleBasePath[HX_PATH_CAPACITY];

// Fills each part buffer that is not null (HX_PATH_CAPACITY characters each); path must not be null.
void HxSplitPath(LPCWSTR path, LPWSTR drive, LPWSTR dir, LPWSTR name, LPWSTR ext);

// The four parts of a path in one owned, zero-filled block. Not copyable. When the block cannot be
// allocated all five pointers are null, Split returns 0 and MakePath and GetFolder give empty strings.
struct HxPathParts {
    explicit HxPathParts(LPCWSTR path = nullptr, int useCrt = 0);
    ~HxPathParts();
    HxPathParts(const HxPathParts&) = delete;
    HxPathParts& operator=(const HxPathParts&) = delete;

    // 0 for a null path (parts untouched). useCrt splits with the C run time's splitter and its
    // limits (drive 3, the others 256 characters with the terminator): one part too long empties all four.
    int Split(LPCWSTR path, int useCrt);
    CString MakePath(LPCWSTR ext) const;    // drive + dir + name + ext; the stored ext is not used
    CString GetFolder() const;              // drive + dir

    wchar_t* drive;
    wchar_t* dir;
    wchar_t* name;
    wchar_t* ext;
    wchar_t* block;
};

// Appends "\" unless the text is null, empty or ends in a backslash; returns path.
LPWSTR HxAddTrailingBackslash(LPWSTR path);

// Drive, directory and name (or nameOverride) of the executable (or g_ModuleBasePath), then suffix.
CString HxGetModulePath(LPCWSTR nameOverride, LPCWSTR suffix, int forceModule);

// A default settings file of its own for one test, in a scratch folder: settings reads with an
// empty target see nothing until a path is set (support/settings.h), so components that keep
// their state there (dialog positions, histories) are tested against this file and read back
// from it directly.
#pragma once

#include "common/testkit.h"

#include <string>

namespace hxtest {

class ScratchSettings {
public:
    ScratchSettings();      // makes it the default settings file
    ScratchSettings(const ScratchSettings&) = delete;
    ScratchSettings& operator=(const ScratchSettings&) = delete;

    const std::wstring& path() const { return m_path; }
    // What the file holds, read by the system's own INI reader; fallback when the key is missing.
    // Texts are read up to 1023 characters.
    int ReadInt(LPCWSTR section, LPCWSTR key, int fallback) const;
    std::wstring ReadText(LPCWSTR section, LPCWSTR key, LPCWSTR fallback) const;
    bool Has(LPCWSTR section, LPCWSTR key) const;
    // Written by the system's own INI writer, as another program would leave the file; a null key
    // removes the section, a null value the key.
    void Write(LPCWSTR section, LPCWSTR key, LPCWSTR value) const;

private:
    ScratchDir m_dir;
    std::wstring m_path;
};

}  // namespace hxtest

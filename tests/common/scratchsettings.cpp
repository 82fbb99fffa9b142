/*
 * Gives one test a settings file of its own: m_path is a file in the object's scratch folder, set
 * as the default profile path when it is built. The read, check and write methods use the system
 * INI functions directly on that file.
 */
#include "common/scratchsettings.h"

#include "support/settings.h"

namespace hxtest {

// m_dir is declared before m_path, so the folder exists before its path is used here.
ScratchSettings::ScratchSettings() : m_path(m_dir / L"app.ini") { HxSetProfilePath(m_path.c_str()); }

int ScratchSettings::ReadInt(LPCWSTR section, LPCWSTR key, int fallback) const
{
    return static_cast<int>(GetPrivateProfileIntW(section, key, fallback, m_path.c_str()));
}

std::wstring ScratchSettings::ReadText(LPCWSTR section, LPCWSTR key, LPCWSTR fallback) const
{
    wchar_t value[1024] = L"";
    GetPrivateProfileStringW(section, key, fallback, value, 1024, m_path.c_str());
    return value;
}

bool ScratchSettings::Has(LPCWSTR section, LPCWSTR key) const
{
    wchar_t value[16] = L"";
    // A missing key copies the fallback "\x01", which is rejected; a key whose value is empty
    // copies 0 characters and so also reads as absent.
    return GetPrivateProfileStringW(section, key, L"\x01", value, 16, m_path.c_str()) && value[0] != L'\x01';
}

void ScratchSettings::Write(LPCWSTR section, LPCWSTR key, LPCWSTR value) const
{
    WritePrivateProfileStringW(section, key, value, m_path.c_str());
}

}  // namespace hxtest

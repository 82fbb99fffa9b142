// The demo's sections: each family shows itself in a source of its own.
//
//     HX_DEMO_SECTION(20, "Paths") { ... print ... }
//
// Sections run in the order of their numbers. Output is UTF-8 (the demo sets the console to it).
// The demo speaks to a developer in English, headings and narration alike; what an application's
// user would see (texts, messages, errors, file names) is shown as it is, in Japanese.
#pragma once

#include "support/support.h"

#include <string>
#include <vector>

namespace hxdemo {

using Section = void (*)();
bool Register(int order, const char* title, Section section);

// UTF-8 for the console.
std::string Utf8(LPCWSTR text);
// The bytes as hexadecimal pairs: "82 A0 82 A2".
std::string Hex(const std::string& bytes);

// NAME in the system's temporary folder, where the demo keeps its files.
std::wstring TempPath(const std::wstring& name);

// Whole files, for the demo's fixtures; false or empty when the file cannot be had.
bool WriteFileBytes(const std::wstring& path, const std::string& bytes);
std::string ReadFileBytes(const std::wstring& path, size_t limit);

// A folder of the system's temporary folder served over HTTP on 127.0.0.1 by the host's Python
// (a POST is answered with its form). The folder, its files and the server go with the object.
class LoopbackFolder {
public:
    explicit LoopbackFolder(const std::wstring& name);
    ~LoopbackFolder();
    LoopbackFolder(const LoopbackFolder&) = delete;
    LoopbackFolder& operator=(const LoopbackFolder&) = delete;

    const std::wstring& path() const { return m_folder; }      // ends in a backslash
    bool Add(const std::wstring& name, const std::string& bytes);
    // Starts the server and waits up to 10 seconds for its port; 0 when it did not come up.
    int Serve();

private:
    std::wstring m_folder;
    std::vector<std::wstring> m_files;
};

}  // namespace hxdemo

#define HX_DEMO_SECTION(order, title)                                                               \
    static void hx_demo_section_##order();                                                          \
    static const bool hx_demo_registered_##order = ::hxdemo::Register(order, title, hx_demo_section_##order); \
    static void hx_demo_section_##order()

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

namespace hxdemo {

using Section = void (*)();
bool Register(int order, const char* title, Section section);

// UTF-8 for the console.
std::string Utf8(LPCWSTR text);
// The bytes as hexadecimal pairs: "82 A0 82 A2".
std::string Hex(const std::string& bytes);

}  // namespace hxdemo

#define HX_DEMO_SECTION(order, title)                                                               \
    static void hx_demo_section_##order();                                                          \
    static const bool hx_demo_registered_##order = ::hxdemo::Register(order, title, hx_demo_section_##order); \
    static void hx_demo_section_##order()

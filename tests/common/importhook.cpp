/*
 * Walks this executable's import descriptors to find every entry bound to a named function and
 * rewrites them for the life of an ImportSlots, putting the first entry's old value back into all
 * of them on destruction. PatchSlot lifts the page protection around each write.
 */
#include "common/importhook.h"

#include <cstring>

namespace hxtest {

void PatchSlot(void** slot, void* value)
{
    DWORD protection = 0;
    // If the protection cannot be lifted, the slot is left unchanged and nothing reports it.
    if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection))
        return;
    *slot = value;
    VirtualProtect(slot, sizeof *slot, protection, &protection);
}

namespace {

// The import-table entries of this executable that hold `function`, from any DLL.
std::vector<void**> FindSlots(const char* function)
{
    std::vector<void**> slots;
    auto base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    auto dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0)
        return slots;
    for (auto dll = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); dll->Name; ++dll) {
        if (!dll->OriginalFirstThunk)
            continue;       // without the name table the bound entries cannot be told apart
        auto names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + dll->OriginalFirstThunk);
        auto entries = reinterpret_cast<IMAGE_THUNK_DATA*>(base + dll->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++entries) {
            // Ordinal imports carry no name to compare, so they are skipped.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            auto byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0)
                slots.push_back(reinterpret_cast<void**>(&entries->u1.Function));
        }
    }
    return slots;
}

}  // namespace

ImportSlots::ImportSlots(const char* function, void* replacement) : m_slots(FindSlots(function))
{
    // With no matching entry nothing is patched, m_original stays null and installed() reports
    // false.
    if (m_slots.empty())
        return;
    // Only the first slot's value is kept; the destructor writes it back into every slot.
    m_original = *m_slots.front();
    for (void** slot : m_slots)
        PatchSlot(slot, replacement);
}

ImportSlots::~ImportSlots()
{
    for (void** slot : m_slots)
        PatchSlot(slot, m_original);
}

}  // namespace hxtest

// Pictures of the dialogs for the README: `hx_dialog_pictures FOLDER` runs each dialog in a
// representative state, in Japanese, and saves it as FOLDER\NAME.bmp; the exit code counts the
// pictures not saved. `bash cmake/run.sh pictures` runs it and turns the files into PNG under
// docs/pictures/.
//
// Under Wine's null graphics driver a window's device context holds what it shows, its children
// included (PrintWindow paints only the background): each picture is that, and for a dialog that
// shows a pop-up list, the list's beside it.
#include "pictures/pictures.h"

#include "common/dialogdriver.h"
#include "common/scratchsettings.h"
#include "common/testkit.h"
#include "dialogs/filedialog.h"
#include "dialogs/filedialog2.h"
#include "dialogs/folderdialog.h"
#include "support/settings.h"

#include <commdlg.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace hxtest;

namespace {

const wchar_t kSample[] = L"C:\\hx-sample";
std::wstring g_folder;      // where the pictures go
int g_missing = 0;
const wchar_t kFilters[] = L"テキスト文書 (*.txt;*.text)|*.txt;*.text|Web ページ (*.htm;*.html)|*.htm;*.html|"
                           L"すべてのファイル (*.*)|*.*||";

std::wstring Sample(const wchar_t* name) { return std::wstring(kSample) + L"\\" + name; }

void MakeSampleFolders()
{
    CreateDirectoryW(kSample, nullptr);
    for (const wchar_t* folder : {L"文書", L"写真", L"資料", L"文書\\2024年度"})
        CreateDirectoryW(Sample(folder).c_str(), nullptr);
    for (const wchar_t* file : {L"文書\\見積書.txt", L"文書\\議事録.txt", L"文書\\案内.html", L"文書\\報告書.text"})
        WriteBytes(Sample(file), "sample");
}

// A step that pictures the windows that windows() gives: a dialog, and any pop-up list beside it.
Step Picture(const std::wstring& name, std::function<std::vector<HWND>()> windows)
{
    return Do([=] { Capture(name, windows()); });
}

// Runs the steps under the driver, the picture taken where they say.
void Show(CDialog& dialog, std::vector<Step> steps)
{
    DialogDriver driver(std::move(steps));
    dialog.DoModal();
    if (!driver.Finished()) {
        std::printf("a dialog did not reach its picture\n");
        ++g_missing;
    }
}

class ReadyFileDialog : public HxFileDialog {
public:
    using HxFileDialog::HxFileDialog;
    bool m_ready = false;

protected:
    void OnInitDone() override { m_ready = true; }
};

void ClassicFileDialog()
{
    ReadyFileDialog dialog(FALSE, L"txt", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, kFilters, nullptr, 0, FALSE);
    std::wstring folder = Sample(L"文書");
    dialog.m_ofn.lpstrInitialDir = folder.c_str();
    dialog.m_nTypeRows = 6;
    dialog.AddExtraButton(L"詳細(&D)...");
    auto common = [&] { return ::GetParent(dialog.m_hWnd); };
    Show(dialog, {WaitUntil([&] { return dialog.m_ready; }), Pause(5), Do([&] {
                      TypeFileName(common(), L"報告書.html");
                      ::SendMessageW(dialog.m_hWnd, WM_COMMAND, MAKEWPARAM(1152, EN_UPDATE), 0);
                  }),
                  Pause(5), Picture(L"filedialog", [&] { return std::vector<HWND>{common()}; }),
                  CloseWith(IDCANCEL, common)});
}

void NewerStyleFileDialog()
{
    HxFileDialog2 dialog(FALSE, L"txt", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, kFilters);
    std::wstring folder = Sample(L"文書");
    dialog.m_ofn.lpstrInitialDir = folder.c_str();
    Show(dialog, {WaitUntil([&] { return dialog.m_hWnd && FindDescendant(dialog.m_hWnd, L"SysListView32"); }),
                  Pause(5), Do([&] {
                      // Typed without an extension, then a type picked: the name takes the type's.
                      dialog.m_pIFileDialog->SetFileName(L"報告書");
                      PickNewerStyleFileType(dialog.m_hWnd, 1);
                  }),
                  Pause(5), Picture(L"filedialog2", [&] { return std::vector<HWND>{dialog.m_hWnd}; }),
                  CloseWith(IDCANCEL, [&] { return dialog.m_hWnd; })});
}

class ReadyFolderDialog : public CXFolderDialog {
public:
    using CXFolderDialog::CXFolderDialog;
    bool m_ready = false;

protected:
    void OnInitDone() override
    {
        CXFolderDialog::OnInitDone();
        m_ready = true;
    }
};

void FolderDialog(bool historyOpen)
{
    ReadyFolderDialog dialog(kSample);
    auto common = [&] { return ::GetParent(dialog.m_hWnd); };
    auto combo = [&] { return ::GetDlgItem(dialog.m_hWnd, 1002); };
    auto shown = [&] {
        std::vector<HWND> windows = {common()};
        COMBOBOXINFO info = {};
        info.cbSize = sizeof(info);
        if (historyOpen && GetComboBoxInfo(combo(), &info))
            windows.push_back(info.hwndList);
        return windows;
    };
    Show(dialog, {WaitUntil([&] { return dialog.m_ready; }), Pause(10), Do([&] {
                      if (historyOpen)
                          ::SendMessageW(combo(), CB_SHOWDROPDOWN, TRUE, 0);
                  }),
                  Pause(5), Picture(historyOpen ? L"historycombo" : L"folderdialog", shown),
                  Do([&] { ::SendMessageW(combo(), CB_SHOWDROPDOWN, FALSE, 0); }), CloseWith(IDCANCEL, common)});
}

}  // namespace

// A bottom-up 24-bit BMP file (no alpha channel: GDI leaves it unset).
bool Capture(const std::wstring& name, const std::vector<HWND>& windows)
{
    RECT all = {};
    for (HWND window : windows) {
        RECT rect;
        GetWindowRect(window, &rect);
        UnionRect(&all, &all, &rect);
    }
    BITMAPINFO info = {};
    BITMAPINFOHEADER& header = info.bmiHeader;
    header.biSize = sizeof(header);
    header.biWidth = all.right - all.left;
    header.biHeight = all.bottom - all.top;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biSizeImage = static_cast<DWORD>(((header.biWidth * 3 + 3) & ~3) * header.biHeight);
    void* bits = nullptr;
    HBITMAP picture = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC memory = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(memory, picture);
    PatBlt(memory, 0, 0, header.biWidth, header.biHeight, WHITENESS);
    for (HWND window : windows) {
        RECT rect;
        GetWindowRect(window, &rect);
        HDC source = GetWindowDC(window);
        BitBlt(memory, rect.left - all.left, rect.top - all.top, rect.right - rect.left, rect.bottom - rect.top, source,
               0, 0, SRCCOPY);
        ReleaseDC(window, source);
    }
    SelectObject(memory, old);
    DeleteDC(memory);
    GdiFlush();
    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;   // "BM"
    file.bfOffBits = sizeof(file) + sizeof(header);
    file.bfSize = file.bfOffBits + header.biSizeImage;
    std::string bytes(reinterpret_cast<const char*>(&file), sizeof(file));
    bytes.append(reinterpret_cast<const char*>(&header), sizeof(header));
    if (bits)
        bytes.append(static_cast<const char*>(bits), header.biSizeImage);
    bool written = bits && WriteBytes(g_folder + L"\\" + name + L".bmp", bytes);
    DeleteObject(picture);
    std::printf("%s %s (%ldx%ld)\n", written ? "saved" : "could not save", Narrow(name).c_str(), header.biWidth,
                header.biHeight);
    g_missing += !written;
    return written;
}

int main()
{
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc != 2) {
        std::printf("usage: hx_dialog_pictures FOLDER\n");
        return 2;
    }
    g_folder = argv[1];
    LocalFree(argv);
    ComApartment com;
    ScratchSettings settings;
    MakeSampleFolders();
    int entry = 0;
    for (const wchar_t* folder : {L"文書", L"写真", L"資料", L"文書\\2024年度"}) {
        wchar_t key[16];
        swprintf(key, 16, L"Folder%04d", entry++);
        HxWriteProfileString(L"FolderHistory", key, Sample(folder).c_str());
    }
    ClassicFileDialog();
    NewerStyleFileDialog();
    FolderDialog(false);
    FolderDialog(true);
    MessageBoxPictures();
    ProgressWindowPictures();
    RemoveTree(kSample);
    return g_missing;
}

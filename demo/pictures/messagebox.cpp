// The message box in Japanese and in English, counting down, with its check box.
#include "demo/pictures/pictures.h"

#include "dialogs/messagebox.h"

namespace {

// The box as it shows after the first second of its count.
bool SaveCountingBox(const HxMessageBoxParams& params, bool tick, const std::wstring& path)
{
    CXDialogTemplate box(params);
    HWND window = box.Create();
    if (!window)
        return false;
    SendMessageW(window, WM_TIMER, 1, 0);
    if (tick)
        SendDlgItemMessageW(window, HX_MB_ID_CHECK_BOX, BM_SETCHECK, BST_CHECKED, 0);
    return hxpictures::SaveWindow(window, path);
}

}  // namespace

HX_PICTURE(messagebox_ja)
{
    HxMessageBoxParams params;
    params.message = L"ファイル「見積書.xlsx」は既にあります。\n上書きしますか?";
    params.title = L"保存の確認";
    params.style = MB_YESNOCANCEL | MB_ICONQUESTION;
    params.options = HX_MB_CHECK_DONT_ASK;
    params.extraButtons = HX_MB_BUTTON_YES_TO_ALL;
    params.timeoutSeconds = 10;
    return SaveCountingBox(params, false, path);
}

HX_PICTURE(messagebox_en)
{
    HxMessageBoxParams params;
    params.message = L"The backup folder could not be reached.\nThe copy will be retried in the background.";
    params.title = L"Backup";
    params.style = MB_ABORTRETRYIGNORE | MB_ICONEXCLAMATION | MB_HELP | MB_DEFBUTTON2;
    params.options = HX_MB_CHECK_DONT_SHOW;
    params.timeoutSeconds = 30;
    params.backColour = RGB(255, 255, 224);
    params.english = TRUE;
    return SaveCountingBox(params, true, path);
}

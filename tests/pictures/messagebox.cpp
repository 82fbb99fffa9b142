// The message box in Japanese and in English, each after the first second of its count, with its
// check box for not asking again.
#include "pictures/pictures.h"

#include "dialogs/messagebox.h"

namespace {

// Builds the box from the given parameters, sends it one WM_TIMER with id 1 by hand so it shows
// its count after the first second, and ticks the box's check box when asked.
void CountingBox(const wchar_t* name, const HxMessageBoxParams& params, bool tick)
{
    CXDialogTemplate box(params);
    HWND window = box.Create();
    SendMessageW(window, WM_TIMER, 1, 0);
    if (tick)
        SendDlgItemMessageW(window, HX_MB_ID_CHECK_BOX, BM_SETCHECK, BST_CHECKED, 0);
    // Paints everything at once, frame and children included, so the device context that Capture
    // copies holds the new count and the tick.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Capture(name, {window});
}

}  // namespace

void MessageBoxPictures()
{
    HxMessageBoxParams japanese;
    japanese.message = L"ファイル「見積書.xlsx」は既にあります。\n上書きしますか?";
    japanese.title = L"保存の確認";
    japanese.style = MB_YESNOCANCEL | MB_ICONQUESTION;
    japanese.options = HX_MB_CHECK_DONT_ASK;
    japanese.extraButtons = HX_MB_BUTTON_YES_TO_ALL;
    japanese.timeoutSeconds = 10;
    // Left unticked, with the extra Yes-to-all button beside the three standard buttons.
    CountingBox(L"messagebox", japanese, false);

    HxMessageBoxParams english;
    english.message = L"The backup folder could not be reached.\nThe copy will be retried in the background.";
    english.title = L"Backup";
    english.style = MB_ABORTRETRYIGNORE | MB_ICONEXCLAMATION | MB_HELP | MB_DEFBUTTON2;
    english.options = HX_MB_CHECK_DONT_SHOW;
    english.timeoutSeconds = 30;
    english.backColour = RGB(255, 255, 224);
    english.english = TRUE;
    // This one is ticked, drawn in English on a pale yellow background, with Retry as the default
    // button.
    CountingBox(L"messagebox_en", english, true);
}

// The progress window part of the way through a copy.
#include "pictures/pictures.h"

#include "dialogs/progresswnd.h"

void ProgressWindowPictures()
{
    CProgressWnd progress;
    if (!progress.Create(nullptr, L"ファイルのコピー"))
        return;
    progress.SetText(L"見積書.xlsx をコピーしています\nC:\\共有\\営業部\\2024年度");
    progress.SetRange(0, 240);
    progress.SetPos(150);
    RedrawWindow(progress.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Capture(L"progresswnd", {progress.m_hWnd});
}

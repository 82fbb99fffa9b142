// File utilities: unique temporary names, the temporary-file test, dates read from text.
#include "demo/demo.h"

#include <cstdio>

namespace {

void ShowDate(LPCWSTR text)
{
    const COleDateTime moment = HxParseDateTime(text);
    if (moment.GetStatus() != COleDateTime::valid) {
        std::printf("  \"%s\" -> no valid date\n", hxdemo::Utf8(text).c_str());
        return;
    }
    std::printf("  \"%s\" -> %04d-%02d-%02d %02d:%02d:%02d (serial %.6f)\n", hxdemo::Utf8(text).c_str(),
                moment.GetYear(), moment.GetMonth(), moment.GetDay(), moment.GetHour(), moment.GetMinute(),
                moment.GetSecond(), moment.m_dt);
}

}  // namespace

HX_DEMO_SECTION(30, "Temporary names and file utilities")
{
    const CString name = HxMakeUniqueTempFileName(L"一時", L".txt");
    std::printf("unique temporary name: %s\n", hxdemo::Utf8(name).c_str());
    std::printf("  is a temporary path: %d (in the temporary folder)\n", HxIsTemporaryPath(name));
    std::printf("  D:\\work\\report.TMP is a temporary path: %d; D:\\work\\report.txt: %d\n",
                HxIsTemporaryPath(L"D:\\work\\report.TMP"), HxIsTemporaryPath(L"D:\\work\\report.txt"));

    std::printf("dates read from text:\n");
    ShowDate(L"2024/05/06 07:08:09");
    ShowDate(L"2024-02-29");
    ShowDate(L"2023-02-29");
    std::printf("session of this process: %lu\n", HxGetSessionId());
}

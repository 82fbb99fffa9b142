// Progress: a sink that puts its reports on the console, stages timed with interval laps.
#include "demo/demo.h"

#include <cstdio>

namespace {

// What an application's progress bar would do with the reports: here, print them.
class ConsoleProgress : public HxProgress {
public:
    int SetRatio(double ratio) override
    {
        std::printf("  %3.0f%%\n", ratio * 100);
        return 0;
    }
    void PutText1(LPCWSTR text) override { std::printf("  [status] %s\n", hxdemo::Utf8(text).c_str()); }
};

}  // namespace

HX_DEMO_SECTION(100, "Progress and interval laps")
{
    ConsoleProgress progress;
    std::printf("a copy of 4 files, reported by position against a maximum:\n");
    progress.SetMax(4);
    progress.StartIntervalCounter();
    for (int file = 1; file <= 4; ++file) {
        progress.PutText1F(L"ファイル %d/4 をコピー中", file);
        Sleep(30 * file);
        progress.OffsetPos(1);
        progress.IntervalLap(L"ファイル %d 完了", file);
    }
    std::printf("a long loop thinned to a report every (mask + 1) steps: GetUpdateMask(100000, 0) = %u\n",
                progress.GetUpdateMask(100000, 0));
    std::printf("message built by the laps:%s\n", hxdemo::Utf8(progress.GetMessage()).c_str());
    std::printf("lap report (ms since the start, ms since the previous lap, label):\n%s",
                hxdemo::Utf8(progress.GetIntervalReport(0)).c_str());
    std::printf("cancelled: %d (Escape is looked at no more than once every 2000 ms)\n", progress.PollCancel());
}

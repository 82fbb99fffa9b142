/*
 * Gives HxProgress its default behaviour. Most hooks return 0 or do nothing, the position helpers
 * all end in SetRatio, and each *F variant formats its text into a CString before calling its
 * plain hook. The object keeps its own message text and an optional owned interval counter for lap
 * timing. It rate-limits queue touching and Escape polling through one shared last-touch tick.
 */
#include "support/progress.h"

#include <cstdarg>
#include <new>

namespace {

// The queue is peeked at and Escape looked at no more often than this.
constexpr ULONGLONG kTouchIntervalMs = 2000;

// Escape held down (bit 15) or pressed since the previous query (bit 0).
constexpr SHORT kKeyDownOrPressed = SHORT(0x8001);

// Peeks at the calling thread's queue when more than the interval has passed since the last touch;
// true when it did.
bool TouchQueueWhenDue(ULONGLONG& lastTouchTick)
{
    const ULONGLONG now = GetTickCount64();
    // A gap equal to the interval is not yet due: 2000 ms after the last touch nothing happens,
    // while 2001 ms touches the queue.
    if (now - lastTouchTick <= kTouchIntervalMs)
        return false;
    MSG message;
    // Only the call itself matters; the message it reads is not used.
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
    lastTouchTick = now;
    return true;
}

CString Formatted(LPCWSTR format, va_list args)
{
    CString text;
    text.FormatV(format, args);
    return text;
}

// The mask of q's highest set bit among bits 51..0 and every bit below it; 0 when none is set.
ULONGLONG MaskUpToHighestBit(ULONGLONG q)
{
    // Example: q of 5 (binary 101) gives 7, and q of 100 (seven significant bits) gives 127.
    ULONGLONG bits = q & ((ULONGLONG(1) << 52) - 1);
    ULONGLONG mask = 0;
    while (bits) {
        mask = (mask << 1) | 1;
        bits >>= 1;
    }
    return mask;
}

// A line of the message: the break goes first, also onto an empty message.
void AppendLine(CString& message, const CString& text)
{
    message += L"\r\n";
    message += text;
}

}  // namespace

// The *F operations format their variadic arguments into `text` the same way.
#define HX_FORMAT_ARGS(format)              \
    va_list args;                           \
    va_start(args, format);                 \
    const CString text = Formatted(format, args); \
    va_end(args)

// The gate starts at construction, so the first touch comes only after more than 2000 ms.
HxProgress::HxProgress() : lastTouchTick(GetTickCount64()) {}

HxProgress::~HxProgress() { delete intervalCounter; }

int HxProgress::Hook1() { return 0; }
int HxProgress::Hook2(UINT) { return 0; }
int HxProgress::Hook3(int, int, int, int, int) { return 0; }
void HxProgress::Hook4() {}

UINT HxProgress::GetUpdateMask(ULONGLONG count, UINT maxMask)
{
    // Worked numbers: count 150 gives q 1 and mask 3; count 250 gives q 2 and still 3; count 400
    // gives q 4 and mask 7; count 10000 gives q 100 and mask 127, so a report comes every 128
    // steps.
    if (count <= 100)
        return 1;
    const ULONGLONG q = count / 100;
    if (q <= 1)
        return 3;
    const ULONGLONG mask = MaskUpToHighestBit(q);
    // maxMask replaces the computed mask only when it is smaller.
    if (maxMask != 0 && maxMask < mask)
        return maxMask;
    return static_cast<UINT>(mask);
}

void HxProgress::Hook5(UINT) {}

int HxProgress::SetProgress(LONGLONG done, LONGLONG total)
{
    return SetRatio(static_cast<double>(done) / static_cast<double>(total));
}

int HxProgress::SetRatio(double) { return 0; }

int HxProgress::SetPos(double newPos)
{
    pos = newPos;
    return SetRatio(pos / max);
}

int HxProgress::OffsetPos(double delta) { return SetPos(pos + delta); }
void HxProgress::SetMax(double newMax) { max = newMax; }
double HxProgress::GetMax() { return max; }
double HxProgress::GetPos() { return pos; }
void HxProgress::Hook6(UINT) {}

int HxProgress::AskCancel() { return 0; }
int HxProgress::IsCancelled() { return cancelled; }
void HxProgress::SetCancelled(int flag) { cancelled = flag; }
void HxProgress::SetAuxFlag(int flag) { auxFlag = flag; }
void HxProgress::Hook7(int, int) {}
void HxProgress::Hook8(int, int) {}
void HxProgress::Hook9(UINT) {}
int HxProgress::Hook10() { return 0; }

int HxProgress::PutCodedText(LPCWSTR, int) { return 0; }

int HxProgress::PutCodedTextF(int code, LPCWSTR format, ...)
{
    HX_FORMAT_ARGS(format);
    return PutCodedText(text, code);
}

void HxProgress::PutText1(LPCWSTR) {}
void HxProgress::PutText2(LPCWSTR) {}

void HxProgress::PutText1F(LPCWSTR format, ...)
{
    HX_FORMAT_ARGS(format);
    PutText1(text);
}

void HxProgress::PutText2F(LPCWSTR format, ...)
{
    HX_FORMAT_ARGS(format);
    PutText2(text);
}

void HxProgress::PutText3(LPCWSTR) {}

void HxProgress::PutText3F(LPCWSTR format, ...)
{
    HX_FORMAT_ARGS(format);
    PutText3(text);
}

int HxProgress::Hook11(UINT) { return 0; }
void HxProgress::Hook12(UINT) {}
int HxProgress::Hook13() { return 0; }

void HxProgress::AppendMessage(LPCWSTR format, ...)
{
    HX_FORMAT_ARGS(format);
    AppendLine(message, text);
}

void HxProgress::SetMessage(LPCWSTR format, ...)
{
    // The format is checked before va_start, so a null format is never formatted.
    if (!format || !*format) {
        message.Empty();
        return;
    }
    HX_FORMAT_ARGS(format);
    message = text;
}

CString HxProgress::GetMessage() { return message; }

HxIntervalCounter* HxProgress::StartIntervalCounter()
{
    delete intervalCounter;
    // The pointer is cleared before allocating, so that if the counter's constructor throws, it
    // does not keep pointing at the deleted counter.
    intervalCounter = nullptr;
    intervalCounter = new (std::nothrow) HxIntervalCounter;
    return intervalCounter;
}

int HxProgress::IntervalLap(LPCWSTR format, ...)
{
    if (!intervalCounter)
        return 0;
    // A null or empty format gives Lap an empty label and leaves the message alone.
    CString label;
    if (format && *format) {
        HX_FORMAT_ARGS(format);
        AppendLine(message, text);
        label = text;
    }
    return intervalCounter->Lap(label, 0);
}

CString HxProgress::GetIntervalReport(int unused)
{
    // The argument is handed to the counter untouched.
    return intervalCounter ? intervalCounter->GetReport(unused) : CString();
}

void HxProgress::Hook14() {}
void HxProgress::Hook15() {}

void HxProgress::KeepAlive() { TouchQueueWhenDue(lastTouchTick); }

int HxProgress::PollCancel()
{
    // The gate is checked first, so the queue is touched even when already cancelled. The key
    // state is read only when the gate opened and the flag is still clear.
    if (TouchQueueWhenDue(lastTouchTick) && !cancelled && (GetAsyncKeyState(VK_ESCAPE) & kKeyDownOrPressed))
        cancelled = 1;
    return cancelled;
}

// Progress: HxProgress, the sink through which a long operation reports how far it has come, shows
// texts and learns that the user wants to stop.
//
// An operation takes a nullable HxProgress* and calls its virtual operations; an application
// derives from HxProgress and overrides the hooks to put the reports on screen. The helpers that
// format texts or turn counts into ratios call the hooks through the virtual table, so an override
// sees every report: SetProgress, SetPos and OffsetPos all end in SetRatio, each *F call in its
// hook. Every hook's default does nothing or returns the constant given here.
//
// The class does, itself, only what needs no window: it keeps the calling thread's message queue
// touched (a PeekMessageW that removes nothing) and watches the Escape key through the system's
// asynchronous key state, each at most once every 2000 ms however often it is asked; between
// those gates a call costs one tick read and one comparison. Nothing here reports errors. The
// calls that format or keep text throw a CMemoryException* (through CString) when memory runs
// out: the *F calls, AppendMessage, SetMessage, GetMessage, IntervalLap and GetIntervalReport;
// IntervalLap also throws std::bad_alloc when the counter cannot record its lap. The other calls,
// as this class defines them, throw nothing: StartIntervalCounter gives null when its counter
// cannot be allocated. Reads no process-wide switch.
//
// One HxProgress serves one thread at a time: KeepAlive and PollCancel touch the queue of the
// thread that calls them, so they belong on the thread that owns the windows.
//
//     class Bar : public HxProgress {
//         int SetRatio(double ratio) override { ...draw ratio...; return 0; }
//         int AskCancel() override { return PollCancel(); }
//     };
#pragma once

#include "framework/strings.h"

class HxIntervalCounter;        // support/logging.h

class HxProgress {
public:
    HxProgress();                   // the queue counts as touched now
    HxProgress(const HxProgress&) = delete;
    HxProgress& operator=(const HxProgress&) = delete;

    // The virtual operations, in the order of their slots. HookN are free for a display to give a
    // meaning to; they keep their slots, argument widths and default results.
    virtual ~HxProgress();          // deletes the interval counter
    virtual int Hook1();
    virtual int Hook2(UINT value);
    virtual int Hook3(int a, int b, int c, int d, int e);
    virtual void Hook4();
    // The mask for thinning count steps to a report every (mask + 1) of them: 1 up to 100 steps,
    // 3 up to 399, else the bits up to the highest bit of count / 100 (bits 52 and up are not
    // looked at); maxMask, when not 0, caps it.
    virtual UINT GetUpdateMask(ULONGLONG count, UINT maxMask);
    virtual void Hook5(UINT value);

    // Progress. Nothing guards a zero divisor: SetRatio then gets the IEEE quotient (inf or NaN).
    virtual int SetProgress(LONGLONG done, LONGLONG total);    // SetRatio(done / total); pos unchanged
    virtual int SetRatio(double ratio);                         // hook: 0; every report ends here
    virtual int SetPos(double pos);                             // stores pos, then SetRatio(pos / max)
    virtual int OffsetPos(double delta);                        // SetPos(pos + delta)
    virtual void SetMax(double max);                            // reports nothing
    virtual double GetMax();
    virtual double GetPos();
    virtual void Hook6(UINT value);

    // Cancel.
    virtual int AskCancel();        // hook: 0; non-zero stops the operation that asks
    virtual int IsCancelled();
    virtual void SetCancelled(int flag);
    virtual void SetAuxFlag(int flag);      // a flag kept for derived classes; never read here
    virtual void Hook7(int a, int b);
    virtual void Hook8(int a, int b);
    virtual void Hook9(UINT value);
    virtual int Hook10();

    // Texts for a display. The *F forms format printf-style (wide %s) and hand the text to their
    // hook; the message below is not touched.
    virtual int PutCodedText(LPCWSTR text, int code);          // hook: 0
    virtual int PutCodedTextF(int code, LPCWSTR format, ...);   // PutCodedText's result
    virtual void PutText1(LPCWSTR text);
    virtual void PutText2(LPCWSTR text);
    virtual void PutText1F(LPCWSTR format, ...);
    virtual void PutText2F(LPCWSTR format, ...);
    virtual void PutText3(LPCWSTR text);
    virtual void PutText3F(LPCWSTR format, ...);
    virtual int Hook11(UINT value);
    virtual void Hook12(UINT value);
    virtual int Hook13();

    // The message kept in the object, and lap timing.
    virtual void AppendMessage(LPCWSTR format, ...);    // "\r\n" then the text, also onto an empty message
    virtual void SetMessage(LPCWSTR format, ...);       // a null or empty format empties the message
    virtual CString GetMessage();
    // Deletes the current counter and starts a new one, which the object keeps and deletes. Null
    // when it cannot be allocated; the old counter is gone either way.
    virtual HxIntervalCounter* StartIntervalCounter();
    // 0 without a counter (the message stays as it is). Else a non-empty format's text goes onto
    // the message as AppendMessage does, then becomes the label of a lap: the lap's result.
    virtual int IntervalLap(LPCWSTR format, ...);
    virtual CString GetIntervalReport(int unused);      // empty without a counter
    virtual void Hook14();
    virtual void Hook15();
    // More than 2000 ms after the last touch: peeks at the calling thread's queue.
    virtual void KeepAlive();
    // KeepAlive, and inside the same gate, while not cancelled, Escape down or pressed since the
    // last look sets the cancel flag. Returns the flag, also between gates; it stays set until
    // SetCancelled(0).
    virtual int PollCancel();

protected:
    CString message;
    double max = 1.0;
    double pos = 0.0;
    int cancelled = 0;
    int auxFlag = 0;
    HxIntervalCounter* intervalCounter = nullptr;   // owned
    ULONGLONG lastTouchTick;                        // GetTickCount64 of the last queue touch
};

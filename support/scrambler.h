// The byte scrambler: the library's own keyed keystream, XORed into data in place. It keeps stored
// values (the settings' scrambled form, the encoder's optional scrambling) from reading as plain
// text; it is no cipher and protects nothing from anyone who has the library or the key.
//
// Three byte wheels of 23, 24 and 25 bytes are filled from the key by a fixed expansion; each key
// byte is the XOR of the three wheels' next bytes, so the keystream repeats every 13,800 bytes.
// Every HxScramble, HxUnscramble and HxScrambleBuffer call starts the keystream afresh: what one
// call scrambled, one call over the same bytes restores.
//
// Feedback. A scrambler made with feedback 1 also mixes in the scrambled byte before the current
// one, kept process-wide in g_ScrambleFeedback (scrambling: the byte it produced) and
// g_UnscrambleFeedback (unscrambling: the byte it consumed); such runs belong to one thread at a
// time, and one scramble run is restored by one unscramble run when both bytes held the same value
// at the start of each. A scrambler without feedback neither reads nor writes them, so it gives
// the same bytes in every process and on any number of threads at once.
//
// Nothing fails but allocation (CMemoryException). A scrambler without a key (a null key or a
// length of 0 or less) leaves data unchanged.
#pragma once

#include "framework/platform.h"

#include <memory>

extern BYTE g_ScrambleFeedback;
extern BYTE g_UnscrambleFeedback;

// Scrambler modes (any non-zero mode unscrambles) and its feedback switch.
enum : int { HX_SCRAMBLE = 0, HX_UNSCRAMBLE = 1, HX_SCRAMBLE_FEEDBACK = 1 };

// One wheel: its bytes, delivered in turn from the first, round and round.
class HxScrambleWheel {
public:
    HxScrambleWheel() = default;
    HxScrambleWheel(const HxScrambleWheel&) = delete;
    HxScrambleWheel& operator=(const HxScrambleWheel&) = delete;

    // 0 when the wheel already has its bytes (nothing changes); else takes a copy of them and 1.
    int SetTable(const BYTE* bytes, int length);
    // The byte at the position, then the position moves on; 0 from a wheel without bytes.
    BYTE NextByte();

    std::unique_ptr<BYTE[]> table;
    int length = 0;
    int position = 0;
};

class HxScrambler {
public:
    enum : int { kWheelCount = 3, kExpandedKeyLength = 72 };

    // Keys the wheels when key is not null and keyLength above 0.
    HxScrambler(const char* key, int keyLength, int mode, int feedback);
    virtual ~HxScrambler();
    HxScrambler(const HxScrambler&) = delete;
    HxScrambler& operator=(const HxScrambler&) = delete;

    // 1 when every wheel took its bytes; 0 when the scrambler was keyed already (it keeps its
    // key) or for a null key or a length of 0 or less (nothing changes).
    int SetKey(const char* key, int keyLength);
    // Fills out[0 .. outLength - 1] from the key's bytes; nothing without a key byte.
    void ExpandKey(const char* key, int keyLength, BYTE* out, int outLength);
    HxScrambler& SetMode(int mode);
    // Every byte in place, in order; a count of 0 or less changes nothing.
    void Process(BYTE* data, int count);
    void ScrambleByte(BYTE* byte);
    void UnscrambleByte(BYTE* byte);
    BYTE NextKeyByte();

    int m_nWheelCount;
    std::unique_ptr<HxScrambleWheel[]> m_pWheels;
    int m_nMode;
    int m_nFeedback;

private:
    bool Keyed() const;
    void XorKeystream(BYTE* data, int count);
};

// A fresh scrambler without feedback over data[0 .. count - 1]: scrambles when scrambleFlag is
// non-zero, else unscrambles (without feedback the two are the same XOR).
void HxScrambleBuffer(BYTE* data, int count, const char* key, int keyLength, int scrambleFlag);
void HxScramble(BYTE* data, int count, const char* key, int keyLength);
void HxUnscramble(BYTE* data, int count, const char* key, int keyLength);

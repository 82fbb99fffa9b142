// The byte scrambler against a second implementation written here from the key expansion and the
// three wheels, anchored on the first keystream bytes of two keys; the process-wide feedback bytes
// with a second process that reads what this one scrambled.
#include "common/caught.h"
#include "common/importhook.h"
#include "common/testkit.h"
#include "support/scrambler.h"

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

using namespace hxtest;

namespace {

// The same key that the settings library starts with, used here as the usual test key.
const std::string kSettingsKey = "%QuLendrix!";

// The keystream computed by index: expansion into 72 bytes, then byte i is the XOR of entries
// i mod 23, 23 + i mod 24 and 47 + i mod 25.
class Keystream {
public:
    // Each expanded byte mixes the key byte at i and the one after it, wrapping round a short key,
    // with a running sum that grows by 17 × (byte + i) modulo 256. With the key "k", current and
    // next are always the same byte, so only the running sum and i make the 72 bytes differ.
    explicit Keystream(const std::string& key) : m_expanded(72)
    {
        unsigned running = 0;
        for (unsigned i = 0; i < 72; ++i) {
            const unsigned current = static_cast<uint8_t>(key[i % key.size()]);
            const unsigned next = static_cast<uint8_t>(key[(i + 1) % key.size()]);
            running = (running + 17 * (current + i)) % 256;
            m_expanded[i] = static_cast<uint8_t>((next + current * running) % 256);
        }
    }
    // The three ranges are 0–22, 23–46 and 47–71, one per wheel of 23, 24 and 25 bytes. These
    // lengths share no factor, so the stream repeats after 23 × 24 × 25 = 13,800 bytes.
    uint8_t operator[](size_t i) const
    {
        return m_expanded[i % 23] ^ m_expanded[23 + i % 24] ^ m_expanded[47 + i % 25];
    }
    const std::vector<uint8_t>& expanded() const { return m_expanded; }

    // Applies the keystream from byte 0 of data, as each HxScramble call does without feedback.
    // XOR makes the same call both scramble and unscramble.
    std::string Xor(const std::string& data) const
    {
        std::string out = data;
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<char>(static_cast<uint8_t>(out[i]) ^ (*this)[i]);
        return out;
    }

private:
    std::vector<uint8_t> m_expanded;
};

// Copies the data so that the caller's string stays as it was, then scrambles the copy in place
// through the library.
std::string Scrambled(std::string data, const std::string& key)
{
    HxScramble(reinterpret_cast<BYTE*>(&data[0]), static_cast<int>(data.size()), key.data(),
               static_cast<int>(key.size()));
    return data;
}

std::string Unscrambled(std::string data, const std::string& key)
{
    HxUnscramble(reinterpret_cast<BYTE*>(&data[0]), static_cast<int>(data.size()), key.data(),
                 static_cast<int>(key.size()));
    return data;
}

// Builds a byte string from ints, each cut to its low byte.
std::string Bytes(std::initializer_list<int> values)
{
    std::string bytes;
    for (int v : values)
        bytes += static_cast<char>(v);
    return bytes;
}

// Two uppercase hexadecimal digits per byte, high half first. Used to pass bytes on a child's
// command line and to label traces.
std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

// Reads the pairs back. A last odd digit is dropped, since i + 1 must be inside the text.
std::string FromHex(const std::wstring& text)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes += static_cast<char>(std::stoi(Narrow(text.substr(i, 2)), nullptr, 16));
    return bytes;
}

// The process-wide feedback bytes, 0 before and after each test.
class ScramblerTest : public ::testing::Test {
protected:
    // The feedback bytes are process-wide, so each test starts and ends at 0 and no test sees
    // another's chaining.
    void SetUp() override { g_ScrambleFeedback = g_UnscrambleFeedback = 0; }
    void TearDown() override { g_ScrambleFeedback = g_UnscrambleFeedback = 0; }
};

}  // namespace

TEST_F(ScramblerTest, SecondImplementationGivesTheKnownFirstKeystreamBytes)
{
    const Keystream settings(kSettingsKey);
    EXPECT_EQ(Bytes({0x00, 0x05, 0x09, 0xEE, 0x6D, 0x83, 0x78, 0xEB}),
              std::string({char(settings[0]), char(settings[1]), char(settings[2]), char(settings[3]),
                           char(settings[4]), char(settings[5]), char(settings[6]), char(settings[7])}));
    const Keystream k("k");
    EXPECT_EQ(Bytes({0xF8, 0x44, 0x6B, 0x7D}), std::string({char(k[0]), char(k[1]), char(k[2]), char(k[3])}));
}

TEST_F(ScramblerTest, ScrambleIsTheKeystreamXorOfTheSecondImplementation)
{
    // Keys of one byte, of high bytes, longer than the 72 expanded bytes, and of non-ASCII text.
    const std::vector<std::string> keys = {kSettingsKey, "k", std::string("\x80\xFF\x01", 3), std::string(100, 'z'),
                                           "日本語のキー"};
    std::string data;
    // 30,000 bytes span more than two full keystream periods of 13,800.
    for (int i = 0; i < 30000; ++i)
        data += static_cast<char>(i * 7 + i / 256);
    for (const std::string& key : keys) {
        SCOPED_TRACE(Hex(key));
        const Keystream reference(key);
        const std::string scrambled = Scrambled(data, key);
        EXPECT_EQ(reference.Xor(data), scrambled);
        // Unscrambling and scrambling again both undo the scramble, since without feedback both
        // are the same XOR.
        EXPECT_EQ(data, Unscrambled(scrambled, key));
        EXPECT_EQ(data, Scrambled(scrambled, key));
    }
}

TEST_F(ScramblerTest, WheelsHold23_24And25BytesOfTheExpandedKeyInOrder)
{
    for (const std::string& key : {kSettingsKey, std::string("k")}) {
        SCOPED_TRACE(key);
        HxScrambler scrambler(key.data(), static_cast<int>(key.size()), HX_SCRAMBLE, 0);
        ASSERT_EQ(3, scrambler.m_nWheelCount);
        const Keystream reference(key);
        const std::vector<uint8_t>& expanded = reference.expanded();
        int offset = 0;
        for (int w = 0; w < 3; ++w) {
            const HxScrambleWheel& wheel = scrambler.m_pWheels[w];
            ASSERT_EQ(23 + w, wheel.length);
            EXPECT_EQ(0, wheel.position);
            // Wheel w holds the expanded bytes from offset 0, 23 and 47 in turn, each run as long
            // as the wheel.
            EXPECT_EQ(std::vector<uint8_t>(expanded.begin() + offset, expanded.begin() + offset + wheel.length),
                      std::vector<uint8_t>(wheel.table.get(), wheel.table.get() + wheel.length));
            offset += wheel.length;
        }
        BYTE expandedHere[72];
        // ExpandKey, called directly, must give the reference expansion too.
        scrambler.ExpandKey(key.data(), static_cast<int>(key.size()), expandedHere, 72);
        EXPECT_EQ(expanded, std::vector<uint8_t>(expandedHere, expandedHere + 72));
    }
}

TEST_F(ScramblerTest, KeystreamRepeatsEvery13800BytesAndNotBefore)
{
    const std::string zeros(13800 * 2, '\0');
    const std::string stream = Scrambled(zeros, kSettingsKey);
    // The second 13,800 bytes repeat the first exactly.
    EXPECT_EQ(stream.substr(0, 13800), stream.substr(13800));
    // Each offset is a period of only two wheels, or half the full period: 552 = 23 × 24, 575 = 23
    // × 25, 600 = 24 × 25, and 6,900 = 13,800 / 2, which 24 does not divide. At each offset one
    // wheel is out of step, so no shorter period passes.
    for (size_t shorter : {552u, 575u, 600u, 6900u})
        EXPECT_NE(stream.substr(0, 100), stream.substr(shorter, 100)) << shorter;
}

TEST_F(ScramblerTest, EachCallStartsTheKeystreamAfresh)
{
    const std::string data(64, 'a');
    // Each half starts its own keystream at byte 0. The halves are both 'a's, so the second half
    // equals a fresh scramble of 32 bytes, while the whole 64-byte run uses keystream bytes 32–63
    // for its second half.
    std::string halves = Scrambled(data.substr(0, 32), kSettingsKey) + Scrambled(data.substr(32), kSettingsKey);
    EXPECT_NE(Scrambled(data, kSettingsKey), halves);
    EXPECT_EQ(Scrambled(data.substr(0, 32), kSettingsKey), halves.substr(32));
}

TEST_F(ScramblerTest, KeyBytesAfterThe73rdDoNothingAndOneByteKeysFillEverything)
{
    // The 73rd byte fills only the last entry of the third wheel, which keystream byte 24 uses.
    const std::string data(30, 'd');
    // Expansion reads key bytes 0–72 only. At i = 71 the next byte is index 72, so a 73rd byte
    // touches only expanded byte 71 = 47 + 24, and nothing after it is ever read.
    const std::string long73 = std::string(72, 'q') + "r";
    EXPECT_NE(Scrambled(data, long73), Scrambled(data, std::string(73, 'q')));
    // Keystream bytes 0–23 use third-wheel entries 0–23 only, so the first 24 bytes agree; byte 24
    // is the first that takes entry 24.
    EXPECT_EQ(Scrambled(data, long73).substr(0, 24), Scrambled(data, std::string(73, 'q')).substr(0, 24));
    EXPECT_EQ(Scrambled(data, long73), Scrambled(data, long73 + "anything after"));
    // A single zero byte expands to 72 zeros: scrambling leaves the data as it is.
    EXPECT_EQ("data", Scrambled("data", std::string(1, '\0')));
    EXPECT_EQ(Keystream("x").Xor("data"), Scrambled("data", "x"));
}

TEST_F(ScramblerTest, CountsOfZeroOrLessChangeNothing)
{
    // A count of zero or below leaves the buffer untouched.
    std::string data = "unchanged";
    HxScramble(reinterpret_cast<BYTE*>(&data[0]), 0, "k", 1);
    HxScramble(reinterpret_cast<BYTE*>(&data[0]), -5, "k", 1);
    EXPECT_EQ("unchanged", data);
}

TEST_F(ScramblerTest, WithoutAKeyNothingIsScrambledAndSetKeyCanKeyItOnce)
{
    std::string data = "plain";
    // A null key, and a key length of 0 or below, each leave the data as it is.
    HxScramble(reinterpret_cast<BYTE*>(&data[0]), 5, nullptr, 5);
    HxScramble(reinterpret_cast<BYTE*>(&data[0]), 5, "k", 0);
    HxScramble(reinterpret_cast<BYTE*>(&data[0]), 5, "k", -1);
    EXPECT_EQ("plain", data);

    // Made without a key, the scrambler has no wheel tables until SetKey succeeds.
    HxScrambler scrambler(nullptr, 0, HX_SCRAMBLE, 0);
    EXPECT_EQ(nullptr, scrambler.m_pWheels[0].table);
    // SetKey returns 0 for a null key or a length of 0, and 1 when it keys the scrambler.
    EXPECT_EQ(0, scrambler.SetKey(nullptr, 3));
    EXPECT_EQ(0, scrambler.SetKey("k", 0));
    EXPECT_EQ(1, scrambler.SetKey("k", 1));
    EXPECT_EQ(0, scrambler.SetKey("other", 5));     // keeps its first key
    // Process uses the key "k" from SetKey, with the stream starting at byte 0.
    scrambler.Process(reinterpret_cast<BYTE*>(&data[0]), 5);
    EXPECT_EQ(Keystream("k").Xor("plain"), data);
}

TEST_F(ScramblerTest, SetModeSwitchesDirectionAndTheWheelsCarryOn)
{
    const std::string data = "0123456789";
    std::string bytes = data;
    HxScrambler scrambler(kSettingsKey.data(), 11, HX_SCRAMBLE, 0);
    scrambler.Process(reinterpret_cast<BYTE*>(&bytes[0]), 4);
    // SetMode returns the scrambler, and its wheels go on from byte 4. Without feedback both
    // directions are the same XOR, so the 10 bytes match one unbroken keystream.
    scrambler.SetMode(HX_UNSCRAMBLE).Process(reinterpret_cast<BYTE*>(&bytes[4]), 6);
    EXPECT_EQ(Keystream(kSettingsKey).Xor(data), bytes);
}

TEST_F(ScramblerTest, FeedbackChainsOnThePreviousScrambledByte)
{
    const Keystream stream(kSettingsKey);
    std::string bytes = Bytes({0, 0});
    HxScrambler scrambler(kSettingsKey.data(), 11, HX_SCRAMBLE, HX_SCRAMBLE_FEEDBACK);
    scrambler.Process(reinterpret_cast<BYTE*>(&bytes[0]), 2);
    // With feedback, each output byte also takes in the previous output byte, starting from
    // g_ScrambleFeedback, which SetUp set to 0. Byte 0 is 0 ^ s0 = s0; byte 1 is 0 ^ s1 ^ s0.
    EXPECT_EQ(Bytes({stream[0], stream[0] ^ stream[1]}), bytes);
    // The last scrambled byte is left in g_ScrambleFeedback for the next run.
    EXPECT_EQ(static_cast<BYTE>(bytes[1]), g_ScrambleFeedback);
    HxScrambler unscrambler(kSettingsKey.data(), 11, HX_UNSCRAMBLE, HX_SCRAMBLE_FEEDBACK);
    // Unscrambling chains on the same scrambled bytes, starting from g_UnscrambleFeedback, so the
    // two globals end equal when runs come in pairs.
    unscrambler.Process(reinterpret_cast<BYTE*>(&bytes[0]), 2);
    EXPECT_EQ(Bytes({0, 0}), bytes);
    EXPECT_EQ(g_ScrambleFeedback, g_UnscrambleFeedback);

    // Block after block: each scramble run followed by the unscramble run of the same bytes.
    std::string data(1000, 'x');
    // Each block starts from the feedback that the block before left. Forward and back stay in
    // step only because each scramble run is followed by the unscramble of the same bytes.
    for (int block = 0; block < 3; ++block) {
        std::string work = data;
        HxScrambler forward(kSettingsKey.data(), 11, HX_SCRAMBLE, HX_SCRAMBLE_FEEDBACK);
        forward.Process(reinterpret_cast<BYTE*>(&work[0]), 1000);
        EXPECT_NE(data, work);
        HxScrambler back(kSettingsKey.data(), 11, HX_UNSCRAMBLE, HX_SCRAMBLE_FEEDBACK);
        back.Process(reinterpret_cast<BYTE*>(&work[0]), 1000);
        EXPECT_EQ(data, work) << block;
    }
}

// Unscrambles the hexadecimal argument with the settings key: 0 when it gives "stored value".
HX_CHILD(unscramble_in_fresh_process)
{
    // 90 when the argument is missing, 1 when the text does not come back.
    if (argc < 1)
        return 90;
    return Unscrambled(FromHex(argv[0]), kSettingsKey) == "stored value" ? 0 : 1;
}

TEST_F(ScramblerTest, WithoutFeedbackTheFeedbackBytesOfAnEarlierRunAreNotMixedIn)
{
    std::string chained(16, 'c');
    HxScrambler feedback(kSettingsKey.data(), 11, HX_SCRAMBLE, HX_SCRAMBLE_FEEDBACK);
    feedback.Process(reinterpret_cast<BYTE*>(&chained[0]), 16);
    // Both feedback bytes are now set: the scrambling one by the feedback run, the other here.
    g_UnscrambleFeedback = 0x5A;
    ASSERT_NE(0, g_ScrambleFeedback);
    const BYTE before[] = {g_ScrambleFeedback, g_UnscrambleFeedback};

    // Without the flag, the run must neither read nor change either feedback byte, so the stored
    // bytes depend on the key alone.
    const std::string stored = Scrambled("stored value", kSettingsKey);
    EXPECT_EQ(Keystream(kSettingsKey).Xor("stored value"), stored);
    EXPECT_EQ("stored value", Unscrambled(stored, kSettingsKey));
    EXPECT_EQ(before[0], g_ScrambleFeedback);
    EXPECT_EQ(before[1], g_UnscrambleFeedback);
    // The next run of the application, with its feedback bytes at 0, reads it.
    EXPECT_EQ(0, RunChild(L"unscramble_in_fresh_process", Widen(Hex(stored))));
}

// Eight threads scramble the same data twenty times each, and every thread's last result must
// equal the reference bytes.
TEST_F(ScramblerTest, ScramblersWithoutFeedbackRunOnManyThreadsAtOnce)
{
    const std::string data(50000, 'm');
    const std::string expected = Keystream(kSettingsKey).Xor(data);
    std::vector<std::string> results(8);
    std::vector<std::thread> threads;
    for (std::string& result : results)
        threads.emplace_back([&] {
            for (int round = 0; round < 20; ++round)
                result = Scrambled(data, kSettingsKey);
        });
    for (std::thread& t : threads)
        t.join();
    for (const std::string& result : results)
        EXPECT_EQ(expected, result);
}

namespace {

// The real malloc, taken from the hook once it is installed.
void*(__cdecl* g_realMalloc)(size_t) = nullptr;
size_t g_refusedSize = 0;

// Refuses the next block of the size asked for, once.
void* __cdecl RefusingMalloc(size_t bytes)
{
    // Blocks of any other size go to the real malloc.
    if (bytes != g_refusedSize)
        return g_realMalloc(bytes);
    // Cleared before returning null, so only the first request of that size is refused and the
    // test can see that it happened.
    g_refusedSize = 0;
    return nullptr;
}

}  // namespace

TEST_F(ScramblerTest, WheelsThatCannotBeAllocatedAreTheMemoryException)
{
    ImportHook hook(HX_IMPORTED(malloc), RefusingMalloc);
    ASSERT_TRUE(hook.installed());
    g_realMalloc = hook.original();
    // A one-byte key still makes three wheels of 23, 24 and 25 bytes, so refusing each size in
    // turn hits each wheel's table once.
    for (size_t refused : {size_t(23), size_t(24), size_t(25)}) {      // a wheel's table
        g_refusedSize = refused;
        EXPECT_TRUE(ThrowsMemoryException([] { HxScrambler scrambler("k", 1, HX_SCRAMBLE, 0); })) << refused;
        // Zero shows that a block of the refused size was actually asked for.
        EXPECT_EQ(0u, g_refusedSize);
    }
}

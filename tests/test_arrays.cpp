// The typed arrays, the find-data comparator with qsort and the automation client's release order.
#include "common/fakedispatch.h"
#include "common/testkit.h"

#include "support/arrays.h"

#include <cstdlib>
#include <cstring>
#include <typeinfo>

namespace {

// HxArray may add methods and a type of its own but no data, so its size must equal that of CArray
// with the same arguments.
static_assert(sizeof(HxArray<int, int>) == sizeof(CArray<int, int>), "no member of its own");

TEST(HxArrayTest, TheFrameworkArrayUnderItsOwnName)
{
    HxArray<int, int> values;
    EXPECT_EQ(0, values.GetSize());
    // Add returns the index the new element took, so the i-th call on an array of i elements gives
    // i; 100000 calls make the array grow well past any first allocation.
    for (int i = 0; i < 100000; ++i)
        EXPECT_EQ(i, values.Add(-i));
    EXPECT_EQ(100000, values.GetSize());
    EXPECT_EQ(-99999, values[99999]);
    // RemoveAt(0, 10) drops indexes 0 to 9 and shifts the rest down, so the old element 10, whose
    // value is -10, becomes the first.
    values.RemoveAt(0, 10);
    EXPECT_EQ(-10, values.GetAt(0));

    HxArray<unsigned, unsigned> words;
    // SetSize makes indexes 0 to 2 valid; the all-ones value written through operator[] and read
    // back through the raw GetData pointer shows both reach the same storage without narrowing.
    words.SetSize(3);
    words[2] = 0xFFFFFFFFu;
    EXPECT_EQ(0xFFFFFFFFu, words.GetData()[2]);
}

TEST(HxArrayTest, RunTimeClassIsCObjectsAndTypeIsItsOwn)
{
    HxArray<int, int> signedValues;
    HxArray<unsigned, unsigned> unsignedValues;
    const CObject& asSigned = signedValues;
    const CObject& asUnsigned = unsignedValues;
    // Both instantiations report CObject as their run-time class, so only C++ typeid, reached
    // through the polymorphic CObject reference, tells them apart.
    EXPECT_EQ(RUNTIME_CLASS(CObject), asSigned.GetRuntimeClass());
    EXPECT_EQ(RUNTIME_CLASS(CObject), asUnsigned.GetRuntimeClass());
    EXPECT_TRUE(typeid(asSigned) == typeid(HxArray<int, int>));
    EXPECT_TRUE(typeid(asUnsigned) == typeid(HxArray<unsigned, unsigned>));
    EXPECT_FALSE(typeid(asSigned) == typeid(asUnsigned));
    // The text of name() is up to the compiler; the check only asks that the template's name
    // appear somewhere in it.
    EXPECT_NE(nullptr, strstr(typeid(asSigned).name(), "HxArray"));
}

// Elements that count themselves, to see them destroyed.
int g_liveElements = 0;

// Copies count too, so the temporaries handed to Add and the copies the array keeps are all
// tracked; assignment neither makes nor ends an object, so it leaves the count alone.
struct Counted {
    Counted() { ++g_liveElements; }
    Counted(const Counted&) { ++g_liveElements; }
    Counted& operator=(const Counted&) = default;
    ~Counted() { --g_liveElements; }
};

TEST(HxArrayTest, DeletingThroughCObjectDestroysTheElements)
{
    CObject* array = nullptr;
    {
        auto* counted = new HxArray<Counted, const Counted&>;
        for (int i = 0; i < 50; ++i)
            counted->Add(Counted());
        array = counted;
    }
    EXPECT_EQ(50, g_liveElements);
    // Deleting through a CObject pointer reaches HxArray's destructor through CObject's virtual
    // destructor; the count falling to 0 shows every element was destroyed.
    delete array;
    EXPECT_EQ(0, g_liveElements);

    CObject* values = new HxArray<int, int>;
    // The same delete path, for a plain element type and a larger allocation.
    static_cast<HxArray<int, int>*>(values)->SetSize(1000);
    delete values;
}

// The comparator.

WIN32_FIND_DATAW Found(const wchar_t* name, DWORD attributes = FILE_ATTRIBUTE_NORMAL, DWORD size = 0)
{
    // Value-initialised, so every field the test does not set is zero in every record; the name
    // must fit cFileName.
    WIN32_FIND_DATAW data{};
    wcscpy(data.cFileName, name);
    data.dwFileAttributes = attributes;
    data.nFileSizeLow = size;
    return data;
}

std::vector<std::string> SortedNames(std::vector<WIN32_FIND_DATAW> records)
{
    // qsort hands the comparator pointers into the vector's own records, the same form the direct
    // calls below pass.
    qsort(records.data(), records.size(), sizeof(WIN32_FIND_DATAW), HxCompareFindDataNames);
    std::vector<std::string> names;
    for (const WIN32_FIND_DATAW& r : records)
        names.push_back(hxtest::Narrow(r.cFileName));
    return names;
}

TEST(FindDataCompareTest, QsortOrdersByCodeUnit)
{
    // 'A' (0x41) sorts before 'a' (0x61): the comparison folds no case.
    EXPECT_EQ((std::vector<std::string>{"A.txt", "a.txt", "b.txt"}),
              SortedNames({Found(L"b.txt"), Found(L"A.txt"), Found(L"a.txt")}));
    // A character outside the basic plane (its first unit is a surrogate, D83D) sorts before a
    // full-width letter (FF21), unlike by code point.
    EXPECT_EQ((std::vector<std::string>{"z", "\xF0\x9F\x98\x80", "\xEF\xBC\xA1", "\xEF\xBD\x81"}),
              SortedNames({Found(L"\xFF41"), Found(L"\xFF21"), Found(L"\xD83D\xDE00"), Found(L"z")}));
}

TEST(FindDataCompareTest, OnlyTheNameCounts)
{
    const WIN32_FIND_DATAW file = Found(L"報告書.txt", FILE_ATTRIBUTE_ARCHIVE, 10);
    const WIN32_FIND_DATAW folder = Found(L"報告書.txt", FILE_ATTRIBUTE_DIRECTORY, 0);
    // Equal names with different attributes and sizes compare equal, so a file and a folder of one
    // name are not told apart.
    EXPECT_EQ(0, HxCompareFindDataNames(&file, &folder));
    const WIN32_FIND_DATAW other = Found(L"報告書.doc");
    // The names first differ in the extension: 't' is above 'd', so the .txt record is greater and
    // the swapped call gives the opposite sign.
    EXPECT_GT(HxCompareFindDataNames(&file, &other), 0);
    EXPECT_LT(HxCompareFindDataNames(&other, &file), 0);
}

// The automation client.

struct ClientCase {
    const char* name;
    BOOL connected;
    bool held[3];               // which drivers hold an interface
    bool owned[3];              // with their auto-release flag
    // The ids of the fakes in the order they are expected to be released.
    std::vector<int> releases;
};

TEST(AutomationClientTest, ReleaseOrderFollowsTheConnectedFlag)
{
    // Connected, the drivers are released first to third; not connected, third to first. A driver
    // holding nothing, and one holding a borrowed interface, release nothing.
    const ClientCase cases[] = {
        {"connected", TRUE, {true, true, true}, {true, true, true}, {1, 2, 3}},
        {"not connected", FALSE, {true, true, true}, {true, true, true}, {3, 2, 1}},
        {"connected, drivers holding nothing", TRUE, {false, false, false}, {true, true, true}, {}},
        {"not connected, drivers holding nothing", FALSE, {false, false, false}, {true, true, true}, {}},
        {"connected, the second only borrowed", TRUE, {true, true, true}, {true, false, true}, {1, 3}},
        {"not connected, the first empty", FALSE, {false, true, true}, {true, true, true}, {3, 2}},
    };
    for (const ClientCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> releases;
        // Each fake appends its id to the one shared list when released, so the list shows the
        // order across all three.
        hxtest::FakeDispatch first(1, &releases), second(2, &releases), third(3, &releases);
        hxtest::FakeDispatch* fakes[] = {&first, &second, &third};
        {
            HxAutomationClient client;
            COleDispatchDriver* drivers[] = {&client.m_first, &client.m_second, &client.m_third};
            for (int i = 0; i < 3; ++i)
                if (c.held[i])
                    drivers[i]->AttachDispatch(c.owned[i] ? fakes[i]->HandOut() : fakes[i], c.owned[i]);
            // The flag is read when the client is destroyed at the closing brace, so setting it
            // after the attaches still decides the order.
            client.m_bConnected = c.connected;
        }
        EXPECT_EQ(c.releases, releases);
        // Every reference handed out was released once and no borrowed one was released, so each
        // count is back to zero.
        for (hxtest::FakeDispatch* fake : fakes)
            EXPECT_EQ(0, fake->m_references);
    }
}

}  // namespace

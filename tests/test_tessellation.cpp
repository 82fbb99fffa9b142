// The tessellator collector with Wine's glu32 (no GL context needed), the coordinate hash, the
// tree node's release order and the polar-angle comparator with qsort.
#include "common/importhook.h"
#include "common/mallocrefusal.h"
#include "common/testkit.h"

#include "support/tessellation.h"

#include <GL/glu.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>

// The collector's lists allocate through operator new, which a test can make refuse (the run
// time's own allocation of the exception object is left alone: without it no exception can be
// thrown at all). Frees through operator delete are recorded in order while a test asks (in a
// fixed array: recording must not allocate).
namespace {
bool g_refuseNew = false;
void* g_deleted[64];
int g_deletedCount = -1;    // -1: not recording
}  // namespace

void* operator new(size_t size)
{
    void* p = g_refuseNew ? nullptr : malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}

namespace {
void Release(void* p) noexcept
{
    if (p && g_deletedCount >= 0 && g_deletedCount < 64)
        g_deleted[g_deletedCount++] = p;
    free(p);
}
}  // namespace

void operator delete(void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }

namespace {

using Contour = std::vector<HxTessPoint>;

const Contour kSquare = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
const Contour kBowtie = {{0, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0, 1, 0}};
const Contour kOuter = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}};
const Contour kHole = {{1, 1, 0}, {1, 3, 0}, {3, 3, 0}, {3, 1, 0}};

// What holds for any output: one start per type, the first at 0, none past the vertex list and
// none going back, and the right number of vertices for each primitive's type.
void ExpectConsistent(const MkTess& tess)
{
    ASSERT_EQ(tess.m_types.size(), tess.m_starts.size());
    for (size_t i = 0; i < tess.m_starts.size(); ++i) {
        SCOPED_TRACE("primitive " + std::to_string(i));
        const int32_t start = tess.m_starts[i];
        const int32_t end = i + 1 < tess.m_starts.size() ? tess.m_starts[i + 1] : int32_t(tess.m_vertices.size());
        EXPECT_LE(start, end);
        const int32_t count = end - start;
        switch (tess.m_types[i]) {
        case GL_TRIANGLES: {
            EXPECT_EQ(0, count % 3);
            break;
        }
        case GL_TRIANGLE_FAN:
        case GL_TRIANGLE_STRIP: {
            EXPECT_GE(count, 3);
            break;
        }
        case GL_LINE_LOOP: {
            EXPECT_GE(count, 2);
            break;
        }
        default: ADD_FAILURE() << "type " << tess.m_types[i];
        }
    }
    if (!tess.m_starts.empty()) {
        EXPECT_EQ(0, tess.m_starts.front());
    }
}

bool Contains(const std::vector<HxTessPoint>& points, const HxTessPoint& p)
{
    for (const HxTessPoint& q : points)
        if (q.x == p.x && q.y == p.y && q.z == p.z)
            return true;
    return false;
}

TEST(MkTessTest, SquareIsOneFanOfItsFourCorners)
{
    MkTess tess;
    ASSERT_EQ(1, tess.Tessellate({kSquare}));
    ExpectConsistent(tess);
    EXPECT_TRUE(tess.m_tally.empty());
    EXPECT_TRUE(tess.m_combined.empty());
    for (const HxTessPoint& corner : kSquare)
        EXPECT_TRUE(Contains(tess.m_vertices, corner));
    // Wine's tessellator, exactly.
    EXPECT_EQ(std::vector<uint32_t>{GL_TRIANGLE_FAN}, tess.m_types);
    EXPECT_EQ(4u, tess.m_vertices.size());
}

TEST(MkTessTest, EachRunAppendsWithStartsWhereItsPrimitivesBegin)
{
    MkTess tess;
    ASSERT_EQ(1, tess.Tessellate({kSquare}));
    const size_t first = tess.m_vertices.size();
    const size_t primitives = tess.m_types.size();
    ASSERT_EQ(1, tess.Tessellate({kSquare}));
    ExpectConsistent(tess);
    EXPECT_EQ(2 * first, tess.m_vertices.size());
    ASSERT_EQ(2 * primitives, tess.m_starts.size());
    EXPECT_EQ(int32_t(first), tess.m_starts[primitives]);
}

TEST(MkTessTest, SquareWithAHole)
{
    MkTess tess;
    ASSERT_EQ(1, tess.Tessellate({kOuter, kHole}));
    ExpectConsistent(tess);
    EXPECT_TRUE(tess.m_tally.empty());
    // Eight triangles make the ring: Wine gives a strip and a list.
    EXPECT_EQ((std::vector<uint32_t>{GL_TRIANGLE_STRIP, GL_TRIANGLES}), tess.m_types);
    EXPECT_EQ((std::vector<int32_t>{0, 9}), tess.m_starts);
    EXPECT_EQ(12u, tess.m_vertices.size());
}

TEST(MkTessTest, BoundaryOnlyGivesALineLoopPerContour)
{
    MkTess tess;
    gluTessProperty(tess.m_tess.get(), GLU_TESS_BOUNDARY_ONLY, GL_TRUE);
    ASSERT_EQ(1, tess.Tessellate({kOuter, kHole}));
    ExpectConsistent(tess);
    EXPECT_EQ((std::vector<uint32_t>{GL_LINE_LOOP, GL_LINE_LOOP}), tess.m_types);
    EXPECT_EQ((std::vector<int32_t>{0, 4}), tess.m_starts);
}

// The frees the collector makes through the C run time, recorded while a test asks.
decltype(&free) g_realFree;
std::vector<void*> g_freed;

void RecordingFree(void* p)
{
    if (g_freed.size() < g_freed.capacity())    // never growing here: that would free again
        g_freed.push_back(p);
    g_realFree(p);
}

class FreeRecorder {
public:
    FreeRecorder() : m_hook(HX_IMPORTED(free), RecordingFree)
    {
        g_realFree = m_hook.original();
        g_freed.clear();
        g_freed.reserve(16384);
    }
    bool installed() const { return m_hook.installed(); }

private:
    HX_IMPORT_HOOK(free) m_hook;
};

TEST(MkTessTest, SelfCrossingContourCombinesAPointTheCollectorFrees)
{
    auto tess = std::make_unique<MkTess>();
    ASSERT_EQ(1, tess->Tessellate({kBowtie}));
    ExpectConsistent(*tess);
    ASSERT_EQ(1u, tess->m_combined.size());
    const HxTessPoint crossing{0.5, 0.5, 0.0};
    const HxTessPoint* combined = tess->m_combined.front();
    EXPECT_EQ(0.5, combined->x);
    EXPECT_EQ(0.5, combined->y);
    EXPECT_EQ(0.0, combined->z);
    EXPECT_TRUE(Contains(tess->m_vertices, crossing));
    EXPECT_TRUE(tess->m_tally.empty());
    EXPECT_EQ(std::vector<uint32_t>{GL_TRIANGLES}, tess->m_types);
    EXPECT_EQ(6u, tess->m_vertices.size());

    FreeRecorder recorder;
    ASSERT_TRUE(recorder.installed());
    void* point = tess->m_combined.front();
    tess.reset();
    ASSERT_FALSE(g_freed.empty());
    EXPECT_EQ(point, g_freed.front()) << "the combined point first, before the lists";
}

decltype(&gluDeleteTess) g_realDeleteTess;
int g_tessDeleted = 0;

void APIENTRY CountingDeleteTess(GLUtesselator* tess)
{
    ++g_tessDeleted;
    g_realDeleteTess(tess);
}

TEST(MkTessTest, ACollectorThatNeverRanDeletesOnlyItsTessellator)
{
    auto tess = std::make_unique<MkTess>();
    void* self = tess.get();
    FreeRecorder recorder;
    hxtest::ImportHook deleteTess(HX_IMPORTED(gluDeleteTess), CountingDeleteTess);
    ASSERT_TRUE(recorder.installed() && deleteTess.installed());
    g_realDeleteTess = deleteTess.original();
    g_tessDeleted = 0;
    tess.reset();
    EXPECT_EQ(1, g_tessDeleted);
    EXPECT_EQ(std::vector<void*>{self}, g_freed) << "nothing but the collector's own storage";
}

TEST(MkTessTest, ErrorsAreTalliedByCode)
{
    MkTess tess;
    const double huge = 1e200;
    ASSERT_EQ(1, tess.Tessellate({{{0, 0, 0}, {huge, 0, 0}, {huge, huge, 0}, {0, 1, 0}}}));
    EXPECT_EQ((std::map<int32_t, int32_t>{{GLU_TESS_COORD_TOO_LARGE, 2}}), tess.m_tally);
    EXPECT_EQ(0u, tess.m_tally.count(GLU_TESS_NEED_COMBINE_CALLBACK));
}

// Wine's tessellator reports errors raised before a polygon begins, and those raised while a
// busy tessellator is deleted, with null polygon data: the callbacks take no notice.
TEST(MkTessTest, ReportsWithoutCollectorDataAreIgnored)
{
    auto tess = std::make_unique<MkTess>();
    HxTessPoint stray{0, 0, 0};
    gluTessVertex(tess->m_tess.get(), &stray.x, &stray);
    EXPECT_TRUE(tess->m_tally.empty());
    EXPECT_TRUE(tess->m_vertices.empty());

    gluTessBeginPolygon(tess->m_tess.get(), tess.get());
    gluTessBeginContour(tess->m_tess.get());
    tess.reset();   // the tessellator, deleted in the middle of a contour, reports it

    MkTess::BeginCallback(GL_TRIANGLES, nullptr);
    MkTess::VertexCallback(&stray, nullptr);
    MkTess::EndCallback(nullptr);
    MkTess::TallyCallback(GLU_TESS_MISSING_END_POLYGON, nullptr);
    void* out = &stray;
    double coords[3] = {1, 2, 3};
    void* neighbours[4] = {};
    float weights[4] = {};
    MkTess::CombineCallback(coords, neighbours, weights, &out, nullptr);
    EXPECT_EQ(nullptr, out);

    MkTess collector;
    MkTess::VertexCallback(nullptr, &collector);
    EXPECT_TRUE(collector.m_vertices.empty());
}

// Running out of memory inside the callbacks: the lists (operator new) or the combined point
// (malloc from this executable; the tessellator's own memory comes through glu32 and still works).
using hxtest::MallocRefusal;

TEST(MkTessTest, NoMemoryForTheListsFailsTheRunWithoutAnException)
{
    MkTess tess;
    const std::vector<Contour> contours = {kOuter, kHole};
    g_refuseNew = true;
    const int result = tess.Tessellate(contours);
    g_refuseNew = false;
    EXPECT_EQ(0, result);
    EXPECT_EQ(1, tess.m_failed);
    EXPECT_EQ(tess.m_types.size(), tess.m_starts.size());
    EXPECT_TRUE(tess.m_vertices.empty());

    ASSERT_EQ(1, tess.Tessellate({kSquare})) << "the next run starts afresh";
    EXPECT_EQ(0, tess.m_failed);
}

TEST(MkTessTest, NoMemoryForACombinedPointFailsTheRun)
{
    MkTess tess;
    // Room in the lists, and the tally's entry, beforehand, so that only the combined point asks
    // for memory (on i686 a tally entry is a block of the point's size).
    tess.m_vertices.reserve(64);
    tess.m_types.reserve(64);
    tess.m_starts.reserve(64);
    tess.m_combined.reserve(64);
    tess.m_tally[GLU_TESS_NEED_COMBINE_CALLBACK] = 0;
    const std::vector<Contour> contours = {kBowtie};
    int result = -1;
    {
        MallocRefusal refusal(sizeof(HxTessPoint));
        ASSERT_TRUE(refusal.installed());
        result = tess.Tessellate(contours);
    }
    EXPECT_EQ(0, result);
    EXPECT_TRUE(tess.m_combined.empty());
    ExpectConsistent(tess);
    // The tessellator stops at a crossing it has no point for.
    EXPECT_EQ(1, tess.m_tally[GLU_TESS_NEED_COMBINE_CALLBACK]);
}

// The coordinate hash.

TEST(CoordHashTest, EachPointOnceFoundByItsCoordinates)
{
    MkTess::CoordHash hash;
    EXPECT_EQ(-1, hash.Find({1, 2, 3}));
    EXPECT_EQ(0, hash.Add({1, 2, 3}));
    EXPECT_EQ(1, hash.Add({3, 2, 1}));
    EXPECT_EQ(0, hash.Add({1, 2, 3}));
    EXPECT_EQ(2, hash.Add({0.0, 0.0, 0.0}));
    EXPECT_EQ(2, hash.Find({-0.0, 0.0, -0.0})) << "0.0 and -0.0 are the same coordinate";
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(3, hash.Add({nan, 0, 0}));
    EXPECT_EQ(-1, hash.Find({nan, 0, 0}));
    EXPECT_EQ(4u, hash.m_points.size());
}

TEST(CoordHashTest, ManyPointsAndEveryBlockFreed)
{
    auto hash = std::make_unique<MkTess::CoordHash>();
    for (int i = 0; i < 20000; ++i)
        ASSERT_EQ(i, hash->Add({double(i % 200), double(i / 200), 0.5}));
    for (int i = 0; i < 20000; i += 7)
        ASSERT_EQ(i, hash->Find({double(i % 200), double(i / 200), 0.5}));
    std::vector<void*> blocks;
    for (const MkTess::CoordHash::Entry& entry : hash->m_entries) {
        EXPECT_LE(entry.count, entry.capacity);
        if (entry.block)
            blocks.push_back(entry.block);
    }
    FreeRecorder recorder;
    ASSERT_TRUE(recorder.installed());
    hash.reset();
    ASSERT_GE(g_freed.size(), blocks.size());
    EXPECT_EQ(blocks, std::vector<void*>(g_freed.begin(), g_freed.begin() + blocks.size()))
        << "every entry's block, from the first entry to the last, before the lists";
}

// The tree node.

TEST(TessNodeTest, FreesLeftSubtreeThenRightBeforeItself)
{
    auto* leftLeft = new HxTessNode{1, 0, nullptr, nullptr, 0};
    auto* leftRight = new HxTessNode{2, 0, nullptr, nullptr, 0};
    auto* left = new HxTessNode{3, 0, leftLeft, leftRight, 0};
    auto* right = new HxTessNode{4, 0, nullptr, nullptr, 0};
    auto* root = new HxTessNode{5, 0, left, right, 0};
    // The addresses as numbers: the nodes are gone when they are compared.
    std::vector<uintptr_t> expected;
    for (HxTessNode* node : {leftLeft, leftRight, left, right, root})
        expected.push_back(reinterpret_cast<uintptr_t>(node));
    g_deletedCount = 0;
    delete root;
    const int count = g_deletedCount;
    g_deletedCount = -1;
    std::vector<uintptr_t> deleted;
    for (int i = 0; i < count; ++i)
        deleted.push_back(reinterpret_cast<uintptr_t>(g_deleted[i]));
    EXPECT_EQ(expected, deleted);
}

// Polar angles.

constexpr double kPi = 3.141592653589793;

TEST(PolarAngleTest, SafeAtan2AndPolarAngle)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double dx, dy, safe, polar;
    } cases[] = {
        {0, 5, kPi / 2, kPi / 2},
        {0, -5, -kPi / 2, 3 * kPi / 2},
        {0, 0, kPi / 2, kPi / 2},
        {-0.0, 1, kPi / 2, kPi / 2},
        {0, nan, -kPi / 2, 3 * kPi / 2},
        {1, -1, -kPi / 4, 5.497787143782138},
        {-1, 0, kPi, kPi},
        {1, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.dx) + ", " + std::to_string(c.dy));
        EXPECT_DOUBLE_EQ(c.safe, HxSafeAtan2(c.dx, c.dy));
        EXPECT_DOUBLE_EQ(c.polar, HxPolarAngle(c.dx, c.dy));
    }
    EXPECT_EQ(2 * kPi, HxPolarAngle(1, -1e-300)) << "a tiny negative angle rounds up to 2 pi";
}

struct Point {
    double x, y;
};

std::vector<std::pair<double, double>> Sorted(std::vector<Point> points)
{
    qsort(points.data(), points.size(), sizeof(Point), HxComparePolarAngle);
    std::vector<std::pair<double, double>> out;
    for (const Point& p : points)
        out.emplace_back(p.x, p.y);
    return out;
}

TEST(PolarAngleTest, QsortOrdersByAngleAroundTheCentre)
{
    using Pairs = std::vector<std::pair<double, double>>;
    EXPECT_EQ((Pairs{{1, 0}, {0, 1}, {-1, 0}, {0, -1}}), Sorted({{0, 1}, {1, 0}, {-1, 0}, {0, -1}}));

    g_PolarCenterX = 10;
    g_PolarCenterY = 10;
    EXPECT_EQ((Pairs{{11, 10}, {10, 11}, {9, 10}, {10, 9}}), Sorted({{10, 9}, {9, 10}, {10, 11}, {11, 10}}));
    g_PolarCenterX = 0;
    g_PolarCenterY = 0;
}

TEST(PolarAngleTest, SameRayAndNanCompareEqual)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Point closer{1, 1}, further{5, 5}, above{0, 1}, lost{nan, 1};
    EXPECT_EQ(0, HxComparePolarAngle(&closer, &further));
    EXPECT_EQ(-1, HxComparePolarAngle(&closer, &above));
    EXPECT_EQ(1, HxComparePolarAngle(&above, &closer));
    EXPECT_EQ(0, HxComparePolarAngle(&lost, &closer));
    EXPECT_EQ(0, HxComparePolarAngle(&closer, &lost));
}

}  // namespace

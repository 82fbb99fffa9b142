#include "support/tessellation.h"

#include "framework/exceptions.h"
#include "support/internal/tesscallback.h"

#include <GL/glu.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

double g_PolarCenterX = 0.0;
double g_PolarCenterY = 0.0;

namespace {

using hx::internal::RegisterTessCallback;

constexpr double kHalfPi = 1.5707963267948966;
constexpr double kTwoPi = 6.283185307179586;

// Buckets of the coordinate hash, made at its first point; a bucket's block starts with room
// for this many indices and doubles when full.
constexpr size_t kCoordBuckets = 4096;
constexpr uint32_t kFirstBucketRoom = 4;

// A callback's work. Nothing may be thrown through the tessellator, and the only thing the work
// can throw is running out of memory: that marks the tessellation failed.
template <class Work>
void Guarded(MkTess* tess, Work work) noexcept
{
    try {
        work();
    } catch (...) {
        tess->m_failed = 1;
    }
}

bool SameCoordinates(const HxTessPoint& a, const HxTessPoint& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// Equal coordinates hash alike, 0.0 and -0.0 included.
size_t BucketOf(const HxTessPoint& point)
{
    size_t hash = 0;
    for (double c : {point.x, point.y, point.z}) {
        const double value = c == 0.0 ? 0.0 : c;
        uint64_t bits = 0;
        memcpy(&bits, &value, sizeof bits);
        hash = hash * 1000003u ^ static_cast<size_t>(bits ^ (bits >> 32));
    }
    return hash % kCoordBuckets;
}

// Room for one more index in the entry's block.
void MakeRoom(MkTess::CoordHash::Entry& entry)
{
    if (entry.count < entry.capacity)
        return;
    const uint32_t room = entry.capacity ? entry.capacity * 2 : kFirstBucketRoom;
    void* grown = realloc(entry.block, room * sizeof *entry.block);
    if (!grown)
        AfxThrowMemoryException();
    entry.block = static_cast<uint32_t*>(grown);
    entry.capacity = room;
}

}  // namespace

void HxTessellatorTraits::close(type tess) noexcept { gluDeleteTess(tess); }

MkTess::CoordHash::~CoordHash()
{
    for (Entry& entry : m_entries)
        free(entry.block);
}

int MkTess::CoordHash::Find(const HxTessPoint& point) const
{
    if (m_entries.empty())
        return -1;
    const Entry& entry = m_entries[BucketOf(point)];
    for (uint32_t i = 0; i < entry.count; ++i)
        if (SameCoordinates(m_points[entry.block[i]], point))
            return static_cast<int>(entry.block[i]);
    return -1;
}

int MkTess::CoordHash::Add(const HxTessPoint& point)
{
    const int found = Find(point);
    if (found >= 0)
        return found;
    try {
        if (m_entries.empty())
            m_entries.resize(kCoordBuckets, Entry{0, 0, nullptr});
        Entry& entry = m_entries[BucketOf(point)];
        MakeRoom(entry);
        m_points.push_back(point);
        const uint32_t index = static_cast<uint32_t>(m_points.size() - 1);
        entry.block[entry.count++] = index;
        return static_cast<int>(index);
    } catch (const std::bad_alloc&) {
        AfxThrowMemoryException();
    }
}

MkTess::MkTess() : m_tess(gluNewTess())
{
    if (!m_tess)
        AfxThrowMemoryException();
    GLUtesselator* tess = m_tess.get();
    RegisterTessCallback<GLU_TESS_BEGIN_DATA>(tess, &MkTess::BeginCallback);
    RegisterTessCallback<GLU_TESS_VERTEX_DATA>(tess, &MkTess::VertexCallback);
    RegisterTessCallback<GLU_TESS_END_DATA>(tess, &MkTess::EndCallback);
    RegisterTessCallback<GLU_TESS_COMBINE_DATA>(tess, &MkTess::CombineCallback);
    RegisterTessCallback<GLU_TESS_ERROR_DATA>(tess, &MkTess::TallyCallback);
}

MkTess::~MkTess()
{
    for (HxTessPoint* point : m_combined)
        free(point);
    m_tess.reset();
}

int MkTess::Tessellate(const std::vector<std::vector<HxTessPoint>>& contours)
{
    m_failed = 0;
    GLUtesselator* tess = m_tess.get();
    gluTessBeginPolygon(tess, this);
    for (const std::vector<HxTessPoint>& contour : contours) {
        gluTessBeginContour(tess);
        for (const HxTessPoint& point : contour)
            gluTessVertex(tess, const_cast<double*>(&point.x), const_cast<HxTessPoint*>(&point));
        gluTessEndContour(tess);
    }
    gluTessEndPolygon(tess);
    return m_failed ? 0 : 1;
}

void CALLBACK MkTess::BeginCallback(unsigned int type, void* polygon)
{
    auto* tess = static_cast<MkTess*>(polygon);
    if (!tess)
        return;
    Guarded(tess, [&] {
        tess->m_types.push_back(type);
        try {
            tess->m_starts.push_back(static_cast<int32_t>(tess->m_vertices.size()));
        } catch (...) {
            tess->m_types.pop_back();   // the two lists stay in step
            throw;
        }
    });
}

void CALLBACK MkTess::VertexCallback(void* vertex, void* polygon)
{
    auto* tess = static_cast<MkTess*>(polygon);
    if (!tess || !vertex)
        return;
    Guarded(tess, [&] { tess->m_vertices.push_back(*static_cast<const HxTessPoint*>(vertex)); });
}

void CALLBACK MkTess::EndCallback(void*) {}

void CALLBACK MkTess::CombineCallback(double coords[3], void*[4], float[4], void** out, void* polygon)
{
    *out = nullptr;
    auto* tess = static_cast<MkTess*>(polygon);
    if (!tess)
        return;
    HxMallocBlock block(malloc(sizeof(HxTessPoint)));
    if (!block) {
        tess->m_failed = 1;
        return;
    }
    auto* point = static_cast<HxTessPoint*>(block.get());
    *point = HxTessPoint{coords[0], coords[1], coords[2]};
    Guarded(tess, [&] {
        tess->m_combined.push_back(point);
        *out = block.release();
    });
}

void CALLBACK MkTess::TallyCallback(unsigned int error, void* polygon)
{
    auto* tess = static_cast<MkTess*>(polygon);
    if (!tess)
        return;
    Guarded(tess, [&] { ++tess->m_tally[static_cast<int32_t>(error)]; });
}

HxTessNode::~HxTessNode()
{
    delete m_left;
    delete m_right;
}

double HxSafeAtan2(double dx, double dy)
{
    if (dx == 0.0)
        return dy >= 0.0 ? kHalfPi : -kHalfPi;
    return atan2(dy, dx);
}

double HxPolarAngle(double dx, double dy)
{
    const double angle = HxSafeAtan2(dx, dy);
    return angle < 0.0 ? angle + kTwoPi : angle;
}

int __cdecl HxComparePolarAngle(const void* a, const void* b)
{
    const auto* p = static_cast<const double*>(a);
    const auto* q = static_cast<const double*>(b);
    const double angleA = HxPolarAngle(p[0] - g_PolarCenterX, p[1] - g_PolarCenterY);
    const double angleB = HxPolarAngle(q[0] - g_PolarCenterX, q[1] - g_PolarCenterY);
    if (angleA < angleB)
        return -1;
    if (angleA > angleB)
        return 1;
    return 0;
}

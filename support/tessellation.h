// Tessellation: MkTess collects what the GLU polygon tessellator makes of a polygon (the vertices
// it emits, its primitives, the points it makes where edges cross, the errors it reports);
// beside it a polar-angle comparator for sorting points around a centre, and a binary-tree node
// that frees its subtrees.
//
//     MkTess tess;                                    // a tessellator with the callbacks set
//     gluTessProperty(tess.m_tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_NONZERO);  // if wanted
//     if (tess.Tessellate({outline, hole})) ...       // read m_vertices, m_types, m_starts
//
// Errors that the tessellator reports stop nothing: they are counted in m_tally for the caller
// to read afterwards. No exception leaves a callback (none can pass through the tessellator):
// when memory runs out inside one, the collector marks the tessellation failed instead. Outside
// the callbacks, running out of memory throws the framework's CMemoryException*.
//
// Reads the process-wide centre g_PolarCenterX, g_PolarCenterY, unlocked: a sort with
// HxComparePolarAngle must not run while another thread moves it.
#pragma once

#include "support/scoped.h"

#include <cstdint>
#include <map>
#include <vector>

class GLUtesselator;

// The vertex data handed to the tessellator points at one of these.
struct HxTessPoint {
    double x, y, z;
};

// The tessellator object, deleted with gluDeleteTess.
struct HxTessellatorTraits {
    using type = GLUtesselator*;
    static type invalid() noexcept { return nullptr; }
    static void close(type tess) noexcept;
};
using HxTessellator = HxScopedHandle<HxTessellatorTraits>;

class MkTess {
public:
    // Points kept once each, found again by their coordinates (compared with ==, so a point with
    // a NaN coordinate is never found). Each entry is a bucket: how many point indices its block
    // holds, room for how many, and the block (malloc), which the entry owns.
    class CoordHash {
    public:
        struct Entry {
            uint32_t count;
            uint32_t capacity;
            uint32_t* block;
        };

        CoordHash() = default;
        virtual ~CoordHash();
        CoordHash(const CoordHash&) = delete;
        CoordHash& operator=(const CoordHash&) = delete;

        // The index in m_points of the point with these coordinates, added when there is none yet.
        int Add(const HxTessPoint& point);
        // The index of the point with these coordinates; -1 when there is none.
        int Find(const HxTessPoint& point) const;

        std::vector<Entry> m_entries;
        std::vector<HxTessPoint> m_points;
    };

    // Makes the tessellator and registers the five callbacks under their data variants.
    MkTess();
    // Frees the combined points, deletes the tessellator, then the lists.
    virtual ~MkTess();
    MkTess(const MkTess&) = delete;
    MkTess& operator=(const MkTess&) = delete;

    // Feeds one polygon, each contour a closed ring of points, and appends what comes out to the
    // lists. 1 when it ran to the end; 0 when memory ran out inside a callback, which leaves the
    // lists short. The points need to live only for the call.
    int Tessellate(const std::vector<std::vector<HxTessPoint>>& contours);

    // The callbacks, in the tessellator's calling convention; the last argument is the collector.
    // Null collector data (the tessellator's reports before a polygon begins or while it is
    // deleted) and null vertex data are ignored.
    static void CALLBACK BeginCallback(unsigned int type, void* polygon);
    static void CALLBACK VertexCallback(void* vertex, void* polygon);
    static void CALLBACK EndCallback(void* polygon);
    // Makes the new point (malloc) at coords, owned by the collector; neighbours and weights are
    // not used. Hands back null when no point can be made.
    static void CALLBACK CombineCallback(double coords[3], void* neighbours[4], float weights[4], void** out,
                                         void* polygon);
    static void CALLBACK TallyCallback(unsigned int error, void* polygon);

    int m_failed = 0;                       // non-zero: memory ran out in the last Tessellate
    std::vector<HxTessPoint> m_vertices;    // as the tessellator emits them
    std::vector<uint32_t> m_types;          // per primitive: GL_TRIANGLES, GL_TRIANGLE_FAN, ...
    std::vector<int32_t> m_starts;          // per primitive: the index of its first vertex
    std::map<int32_t, int32_t> m_tally;     // error code -> how many times it was reported
    std::vector<HxTessPoint*> m_combined;   // the points the combine callback made (malloc)
    HxTessellator m_tess;
    CoordHash m_coordHash;
};

// A binary-tree node that owns its children (null: none); destroying it destroys and frees the
// left subtree, then the right one. The three values are the application's.
struct HxTessNode {
    ~HxTessNode();
    HxTessNode(const HxTessNode&) = delete;
    HxTessNode& operator=(const HxTessNode&) = delete;

    DWORD m_value1;
    DWORD m_value2;
    HxTessNode* m_left;
    HxTessNode* m_right;
    DWORD m_value3;
};

// The centre that HxComparePolarAngle measures angles around; (0, 0) unless the application moves it.
extern double g_PolarCenterX;
extern double g_PolarCenterY;

// For qsort and bsearch over points whose first two doubles are x and y: -1, 0 or 1 by their
// angle around the centre. Points on one ray, and angles that are NaN, compare as 0. It is not a
// "less than" for std::sort.
int __cdecl HxComparePolarAngle(const void* a, const void* b);
// The angle of (dx, dy) from 0 to 2 pi (a tiny negative angle can round up to 2 pi itself).
double HxPolarAngle(double dx, double dy);
// atan2(dy, dx) from -pi to pi, with dx == 0 giving pi/2 for dy >= 0 and -pi/2 otherwise (NaN too).
double HxSafeAtan2(double dx, double dy);

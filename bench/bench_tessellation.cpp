// The tessellator collector against callbacks that keep nothing, on the same polygons.
#include "harness.h"

#include "support/internal/tesscallback.h"
#include "support/tessellation.h"

#include <GL/glu.h>

#include <cmath>

namespace {

// Places the vertices evenly on the unit circle in the z = 0 plane, one contour that never crosses
// itself; with 4 vertices the angles are 0, π/2, π and 3π/2.
std::vector<HxTessPoint> Circle(int vertices)
{
    std::vector<HxTessPoint> points;
    for (int i = 0; i < vertices; ++i) {
        const double angle = 2 * 3.141592653589793 * i / vertices;
        points.push_back({std::cos(angle), std::sin(angle), 0.0});
    }
    return points;
}

// A star whose edges cross: every crossing asks the combine callback for a point.
std::vector<HxTessPoint> Star(int points)
{
    std::vector<HxTessPoint> star;
    for (int i = 0; i < points; ++i) {
        // Each vertex lies points / 2 - 1 steps of 2π / points past the last; for 201 points that
        // is 99 steps, nearly half a turn, so each edge cuts across the figure.
        const double angle = 2 * 3.141592653589793 * (i * (points / 2 - 1) % points) / points;
        star.push_back({std::cos(angle), std::sin(angle), 0.0});
    }
    return star;
}

// Each shape is a list holding one contour, the form both Collect and RawTessellate take.
const std::vector<std::vector<HxTessPoint>> kCircle = {Circle(10000)};
const std::vector<std::vector<HxTessPoint>> kStar = {Star(201)};

void CALLBACK NoBegin(GLenum, void*) {}
void CALLBACK NoVertex(void*, void*) {}
void CALLBACK NoEnd(void*) {}
void CALLBACK NoError(GLenum, void*) {}
// The tessellator needs a point for each crossing; this one is made and dropped at once.
HxTessPoint g_scratch;
// Every crossing overwrites the one point; that holds here only because NoVertex never reads the
// data pointers it is given.
void CALLBACK ScratchCombine(GLdouble coords[3], void*[4], GLfloat[4], void** out, void*)
{
    g_scratch = {coords[0], coords[1], coords[2]};
    *out = &g_scratch;
}

void RawTessellate(const std::vector<std::vector<HxTessPoint>>& contours, GLdouble winding)
{
    // A new tessellator per call, as Collect builds a new MkTess per call, so setup cost falls on
    // both sides.
    GLUtesselator* tess = gluNewTess();
    using hx::internal::RegisterTessCallback;
    RegisterTessCallback<GLU_TESS_BEGIN_DATA>(tess, NoBegin);
    RegisterTessCallback<GLU_TESS_VERTEX_DATA>(tess, NoVertex);
    RegisterTessCallback<GLU_TESS_END_DATA>(tess, NoEnd);
    RegisterTessCallback<GLU_TESS_COMBINE_DATA>(tess, ScratchCombine);
    RegisterTessCallback<GLU_TESS_ERROR_DATA>(tess, NoError);
    // Set before the polygon begins, as Collect does on its own tessellator.
    gluTessProperty(tess, GLU_TESS_WINDING_RULE, winding);
    gluTessBeginPolygon(tess, nullptr);
    for (const auto& contour : contours) {
        gluTessBeginContour(tess);
        for (const HxTessPoint& p : contour)
            gluTessVertex(tess, const_cast<double*>(&p.x), const_cast<HxTessPoint*>(&p));
        gluTessEndContour(tess);
    }
    gluTessEndPolygon(tess);
    gluDeleteTess(tess);
}

void Collect(const std::vector<std::vector<HxTessPoint>>& contours, GLdouble winding)
{
    MkTess tess;
    gluTessProperty(tess.m_tess.get(), GLU_TESS_WINDING_RULE, winding);
    tess.Tessellate(contours);
}

HX_BENCH("MkTess, circle of 10,000 vertices", 5, [] { Collect(kCircle, GLU_TESS_WINDING_ODD); },
         [] { RawTessellate(kCircle, GLU_TESS_WINDING_ODD); });

// Under the non-zero rule, regions the star winds round more than once count as inside, unlike the
// odd rule used for the circle.
HX_BENCH("MkTess, self-crossing star of 201 points (non-zero)", 5,
         [] { Collect(kStar, GLU_TESS_WINDING_NONZERO); },
         [] { RawTessellate(kStar, GLU_TESS_WINDING_NONZERO); });

}  // namespace

HX_BENCH_MAIN()

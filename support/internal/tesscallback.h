// Registering a GLU tessellator callback under the exact type the tessellator will call it with.
// gluTessCallback takes every kind of callback as one generic function pointer, so a callback
// that lacks CALLBACK or takes the wrong arguments would be accepted and then called wrongly,
// which on 32-bit Windows corrupts the stack. Here the compiler checks the callback against the
// type that <GL/glu.h> declares for its kind first. Not part of the public interface.
#pragma once

#include "framework/platform.h"

#include <GL/glu.h>

namespace hx::internal {

// The type the tessellator calls each callback kind with.
template <GLenum Kind>
struct TessCallback;
template <>
struct TessCallback<GLU_TESS_BEGIN_DATA> {
    using type = GLUtessBeginDataProc;
};
template <>
struct TessCallback<GLU_TESS_VERTEX_DATA> {
    using type = GLUtessVertexDataProc;
};
template <>
struct TessCallback<GLU_TESS_END_DATA> {
    using type = GLUtessEndDataProc;
};
template <>
struct TessCallback<GLU_TESS_COMBINE_DATA> {
    using type = GLUtessCombineDataProc;
};
template <>
struct TessCallback<GLU_TESS_ERROR_DATA> {
    using type = GLUtessErrorDataProc;
};

// The one type gluTessCallback takes for every kind.
using GenericTessCallback = void(CALLBACK*)();

// RegisterTessCallback<GLU_TESS_BEGIN_DATA>(tess, &Begin): compiles only when Begin is a
// function of the kind's declared type. The cast to the generic type is the only one there is,
// and the tessellator casts back to the same declared type before it calls.
template <GLenum Kind>
void RegisterTessCallback(GLUtesselator* tess, typename TessCallback<Kind>::type callback)
{
    gluTessCallback(tess, Kind, reinterpret_cast<GenericTessCallback>(callback));
}

}  // namespace hx::internal

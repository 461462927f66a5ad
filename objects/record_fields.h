// The little-endian fields that stored records of the model share: three-float vectors and
// four-float colours (r, g, b, a), read through a bounds-checked ByteReader (check ok() after a
// record) and written through a ByteWriter.
#pragma once

#include "common/bytes.h"
#include "common/colour.h"
#include "math/types.h"

namespace scenara {

inline D3DXVECTOR3 ReadVec3(ByteReader& r) {
    D3DXVECTOR3 v;
    v.x = r.F32();
    v.y = r.F32();
    v.z = r.F32();
    return v;
}

// Not inlined: GCC 12 misreads the first insert into an empty buffer as an overflow.
[[gnu::noinline]] inline void WriteVec3(ByteWriter& w, const D3DXVECTOR3& v) {
    w.F32(v.x);
    w.F32(v.y);
    w.F32(v.z);
}

inline ColorValue ReadColour(ByteReader& r) {
    ColorValue c;
    c.r = r.F32();
    c.g = r.F32();
    c.b = r.F32();
    c.a = r.F32();
    return c;
}

inline void WriteColour(ByteWriter& w, const ColorValue& c) {
    w.F32(c.r);
    w.F32(c.g);
    w.F32(c.b);
    w.F32(c.a);
}

}  // namespace scenara

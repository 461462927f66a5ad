// Matrices between the math module and the device: both are 16 floats row by row with row
// vectors, so the conversion is a copy.
#pragma once

#include "gfx/d3d8.h"
#include "math/types.h"

namespace scenara {

inline gfx::D3DMATRIX ToDeviceMatrix(const D3DXMATRIX& m) {
    gfx::D3DMATRIX r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[i][j] = m.m[i][j];
    return r;
}

inline D3DXMATRIX FromDeviceMatrix(const gfx::D3DMATRIX& m) {
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[i][j] = m.m[i][j];
    return r;
}

}  // namespace scenara

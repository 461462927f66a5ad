// The GL state cache of the GL device: remembers what is bound and enabled, and calls GL only
// when a value changes. It is the only writer of its records; whoever changes GL state behind
// it (a host's toolkit, a present) calls Invalidate, and whoever deletes a GL object tells it
// (ForgetTexture, ForgetBuffer, ForgetDrawFbo), since a driver may hand the name to a new one.
// Needs a current GL 3.3 core context.
#pragma once

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES
#endif
#include <GL/glcorearb.h>

#include <cmath>
#include <cstddef>

#include "gfx/d3d8.h"

namespace scenara::gfx {

class GlCache {
public:
    GlCache() { Invalidate(); }
    // Unknown values are -1 (or a flag cleared) so the next set always reaches GL.
    void Invalidate() {
        for (auto& c : caps) c = -1;
        program = vao = arrayBuffer = elementBuffer = drawFbo = -1;
        activeUnit = -1;
        for (auto& t : tex2d) t = -1;
        for (auto& t : texCube) t = -1;
        for (auto& s : samplers) s = -1;
        blendSrc = blendDst = blendEq = depthFunc = depthMask = frontFace = polygonMode = -1;
        colorMask = -1;
        stencilFunc[0] = -1;
        stencilOp[0] = -1;
        stencilWriteMask = -2;
        viewport[2] = -1;
        depthRange[0] = -1;
        pointSize = -1;
        polygonOffset = NAN;
        attribsKnown = false;
    }
    static int CapIndex(GLenum cap) {
        static const GLenum kCaps[] = {GL_DEPTH_TEST,          GL_BLEND,
                                       GL_CULL_FACE,           GL_STENCIL_TEST,
                                       GL_SCISSOR_TEST,        GL_POLYGON_OFFSET_FILL,
                                       GL_POLYGON_OFFSET_LINE, GL_POLYGON_OFFSET_POINT,
                                       GL_DEPTH_CLAMP,         GL_CLIP_DISTANCE0,
                                       GL_CLIP_DISTANCE1,      GL_CLIP_DISTANCE2,
                                       GL_CLIP_DISTANCE3,      GL_CLIP_DISTANCE4,
                                       GL_CLIP_DISTANCE5};
        for (int i = 0; i < static_cast<int>(sizeof kCaps / sizeof kCaps[0]); ++i)
            if (kCaps[i] == cap) return i;
        return -1;
    }
    void Enable(GLenum cap, bool on) {
        const int i = CapIndex(cap);
        if (i >= 0 && caps[i] == (on ? 1 : 0)) return;
        if (i >= 0) caps[i] = on ? 1 : 0;
        on ? glEnable(cap) : glDisable(cap);
    }
    void UseProgram(GLuint p) {
        if (program == static_cast<long>(p)) return;
        program = p;
        glUseProgram(p);
    }
    void BindVao(GLuint v) {
        if (vao == static_cast<long>(v)) return;
        vao = v;
        glBindVertexArray(v);
    }
    void BindArrayBuffer(GLuint b) {
        if (arrayBuffer == static_cast<long>(b)) return;
        arrayBuffer = b;
        glBindBuffer(GL_ARRAY_BUFFER, b);
    }
    // The element buffer binding lives in the VAO; the device uses one VAO.
    void BindElementBuffer(GLuint b) {
        if (elementBuffer == static_cast<long>(b)) return;
        elementBuffer = b;
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b);
    }
    void BindDrawFbo(GLuint f) {
        if (drawFbo == static_cast<long>(f)) return;
        drawFbo = f;
        glBindFramebuffer(GL_FRAMEBUFFER, f);
    }
    // A texture or buffer about to be deleted: GL unbinds it, and its name may come back for a
    // new object, which must then be bound for real.
    void ForgetTexture(GLuint t) {
        for (auto& slot : tex2d)
            if (slot == static_cast<long>(t)) slot = -1;
        for (auto& slot : texCube)
            if (slot == static_cast<long>(t)) slot = -1;
    }
    void ForgetBuffer(GLuint b) {
        if (arrayBuffer == static_cast<long>(b)) arrayBuffer = -1;
        if (elementBuffer == static_cast<long>(b)) elementBuffer = -1;
        if (attribBuffer == b) attribsKnown = false;
    }
    // A framebuffer deleted or replaced behind the cache: the next bind reaches GL.
    void ForgetDrawFbo() { drawFbo = -1; }
    void ForgetDrawFbo(GLuint f) {
        if (drawFbo == static_cast<long>(f)) drawFbo = -1;
    }
    // The vertex attribute pointers: whether they are set up for these, and the record of it.
    bool AttribsAre(GLuint buffer, DWORD fvf, UINT stride, std::size_t offset) const {
        return attribsKnown && attribBuffer == buffer && attribFvf == fvf &&
               attribStride == stride && attribOffset == offset;
    }
    void AttribsSet(GLuint buffer, DWORD fvf, UINT stride, std::size_t offset) {
        attribsKnown = true;
        attribBuffer = buffer;
        attribFvf = fvf;
        attribStride = stride;
        attribOffset = offset;
    }
    // The buffer's storage was replaced: the pointers into it are to be set again.
    void ForgetAttribs() { attribsKnown = false; }
    void ActiveUnit(int u) {
        if (activeUnit == u) return;
        activeUnit = u;
        glActiveTexture(GL_TEXTURE0 + u);
    }
    void BindTexture(int unit, GLenum target, GLuint t) {
        long* slot = target == GL_TEXTURE_2D ? &tex2d[unit] : &texCube[unit];
        if (*slot == static_cast<long>(t)) return;
        ActiveUnit(unit);
        glBindTexture(target, t);
        *slot = t;
    }
    void BindSampler(int unit, GLuint s) {
        if (samplers[unit] == static_cast<long>(s)) return;
        samplers[unit] = s;
        glBindSampler(unit, s);
    }
    void BlendFunc(GLenum s, GLenum d) {
        if (blendSrc == static_cast<long>(s) && blendDst == static_cast<long>(d)) return;
        blendSrc = s;
        blendDst = d;
        glBlendFunc(s, d);
    }
    void BlendEquation(GLenum e) {
        if (blendEq == static_cast<long>(e)) return;
        blendEq = e;
        glBlendEquation(e);
    }
    void DepthFunc(GLenum f) {
        if (depthFunc == static_cast<long>(f)) return;
        depthFunc = f;
        glDepthFunc(f);
    }
    void DepthMask(bool m) {
        if (depthMask == m) return;
        depthMask = m;
        glDepthMask(m ? GL_TRUE : GL_FALSE);
    }
    void ColorMask(int mask) {
        if (colorMask == mask) return;
        colorMask = mask;
        glColorMask(mask & 1, (mask >> 1) & 1, (mask >> 2) & 1, (mask >> 3) & 1);
    }
    void FrontFace(GLenum f) {
        if (frontFace == static_cast<long>(f)) return;
        frontFace = f;
        glFrontFace(f);
    }
    void PolygonMode(GLenum m) {
        if (polygonMode == static_cast<long>(m)) return;
        polygonMode = m;
        glPolygonMode(GL_FRONT_AND_BACK, m);
    }
    void StencilFunc(GLenum f, GLint ref, GLuint mask) {
        if (stencilFunc[0] == static_cast<long>(f) && stencilFunc[1] == ref &&
            stencilFunc[2] == static_cast<long>(mask))
            return;
        stencilFunc[0] = f;
        stencilFunc[1] = ref;
        stencilFunc[2] = mask;
        glStencilFunc(f, ref, mask);
    }
    void StencilOp(GLenum a, GLenum b, GLenum c) {
        if (stencilOp[0] == static_cast<long>(a) && stencilOp[1] == static_cast<long>(b) &&
            stencilOp[2] == static_cast<long>(c))
            return;
        stencilOp[0] = a;
        stencilOp[1] = b;
        stencilOp[2] = c;
        glStencilOp(a, b, c);
    }
    void StencilMask(GLuint m) {
        if (stencilWriteMask == static_cast<long long>(m)) return;
        stencilWriteMask = m;
        glStencilMask(m);
    }
    void Viewport(GLint x, GLint y, GLsizei w, GLsizei h) {
        if (viewport[0] == x && viewport[1] == y && viewport[2] == w && viewport[3] == h) return;
        viewport[0] = x;
        viewport[1] = y;
        viewport[2] = w;
        viewport[3] = h;
        glViewport(x, y, w, h);
    }
    void DepthRange(float n, float f) {
        if (depthRange[0] == n && depthRange[1] == f) return;
        depthRange[0] = n;
        depthRange[1] = f;
        glDepthRange(n, f);
    }
    void PointSize(float s) {
        if (pointSize == s) return;
        pointSize = s;
        glPointSize(s);
    }
    void PolygonOffset(float units) {
        if (polygonOffset == units) return;
        polygonOffset = units;
        glPolygonOffset(0.0f, units);
    }
    long DrawFbo() const { return drawFbo; }

private:
    // The last value set; -1 (or a cleared flag) where unknown.
    signed char caps[16];
    long program = -1, vao = -1, arrayBuffer = -1, elementBuffer = -1, drawFbo = -1;
    int activeUnit = -1;
    long tex2d[kMaxTextureStages], texCube[kMaxTextureStages], samplers[kMaxTextureStages];
    long blendSrc = -1, blendDst = -1, blendEq = -1, depthFunc = -1, frontFace = -1,
         polygonMode = -1;
    int depthMask = -1, colorMask = -1;
    long stencilFunc[3] = {-1, 0, 0}, stencilOp[3] = {-1, 0, 0};
    long long stencilWriteMask = -2;
    int viewport[4] = {-1, -1, -1, -1};
    float depthRange[2] = {-1, -1};
    float pointSize = -1;
    float polygonOffset = NAN;
    // Vertex attribute layout last set (buffer, format, stride, byte offset).
    bool attribsKnown = false;
    GLuint attribBuffer = 0;
    DWORD attribFvf = 0;
    UINT attribStride = 0;
    std::size_t attribOffset = 0;
};

}  // namespace scenara::gfx

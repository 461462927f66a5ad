// GLSL generation for the fixed-function key. The formulas are Direct3D 8's: vertex lighting
// with the three light types, colour sources, fog, the texture stage cascade with all its
// operations and argument modifiers, alpha test against an integer reference.
#include "gfx/ff_shader.h"

#include <string>

namespace scenara::gfx {

// Hashes every byte of the key, padding included, so keys that match field by field hash alike
// only when their padding bytes match too; on a 32-bit size_t the 64-bit result is truncated.
std::size_t FFKey::Hash() const {
    // FNV-1a over the key bytes.
    const auto* p = reinterpret_cast<const std::uint8_t*>(this);
    std::uint64_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i < sizeof *this; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return static_cast<std::size_t>(h);
}

namespace {

// Splices integers such as stage and light numbers into GLSL names.
std::string N(int i) {
    return std::to_string(i);
}

// Uniform declarations spliced into every generated vertex shader; the fragment shader declares
// its own uFogParams and other fragment-side uniforms.
const char* kCommonUniforms = R"(
uniform mat4 uWorldView;
uniform mat4 uWorldViewProj;
uniform mat4 uWorld;
uniform mat3 uNormalMatrix;
uniform mat4 uTexMatrix[8];
uniform vec4 uViewport;   // x, y, width, height in pixels
uniform vec4 uPosFix;     // half-pixel x, half-pixel y (NDC), y sign
uniform vec4 uMatDiffuse;
uniform vec4 uMatAmbient;
uniform vec4 uMatSpecular;
uniform vec4 uMatEmissive;
uniform float uMatPower;
uniform vec3 uGlobalAmbient;
uniform vec4 uLightDiffuse[8];
uniform vec4 uLightSpecular[8];
uniform vec4 uLightAmbient[8];
uniform vec3 uLightPosition[8];
uniform vec3 uLightDirection[8];
uniform vec4 uLightAtten[8];   // range, attenuation 0, 1, 2
uniform vec3 uLightSpot[8];    // cos(theta / 2), cos(phi / 2), falloff
uniform vec4 uFogParams;       // start, end, density
uniform vec4 uClipPlane[6];
)";

}  // namespace

std::string GenerateVertexShader(const FFKey& k) {
    std::string s = "#version 330 core\n";
    s += "layout(location = 0) in vec4 aPosition;\n";
    s += "layout(location = 1) in vec3 aNormal;\n";
    s += "layout(location = 2) in vec4 aDiffuse;\n";
    s += "layout(location = 3) in vec4 aSpecular;\n";
    // All eight coordinate sets are declared at fixed locations 4 to 11 whatever numStages is, so
    // attribute numbers never vary between keys.
    for (int i = 0; i < 8; ++i)
        s += "layout(location = " + N(4 + i) + ") in vec4 aTex" + N(i) + ";\n";
    s += kCommonUniforms;
    // Flat shading uses GLSL's flat qualifier on the two colour varyings, and
    // GenerateFragmentShader applies the same qualifier so the interfaces match.
    const char* flat = k.flatShade ? "flat " : "";
    s += std::string(flat) + "out vec4 vDiffuse;\n";
    s += std::string(flat) + "out vec4 vSpecular;\n";
    s += "out float vFog;\n";
    // Only the stages the key uses get an output, matching the inputs GenerateFragmentShader
    // declares for the same key.
    for (int i = 0; i < k.numStages; ++i) s += "out vec4 vTex" + N(i) + ";\n";
    // Clip distances are written only for transformed geometry; pretransformed vertices skip user
    // clip planes.
    if (k.clipMask && !k.pretransformed) s += "out float gl_ClipDistance[6];\n";

    s += "void main() {\n";
    s += "  vec4 vertDiffuse = " + std::string(k.hasDiffuse ? "aDiffuse" : "vec4(1.0)") + ";\n";
    s += "  vec4 vertSpecular = " + std::string(k.hasSpecular ? "aSpecular" : "vec4(0.0)") + ";\n";
    if (k.pretransformed) {
        // Pretransformed positions are screen pixels with the reciprocal homogeneous w in w; an
        // RHW of 0 is treated as 1.
        s += "  float w = aPosition.w == 0.0 ? 1.0 : 1.0 / aPosition.w;\n";
        // With a viewport at (0, 0) of 640 x 480, pixel (320, 0) maps to NDC (0, 1), the top
        // centre, because screen y grows downward.
        s += "  vec2 ndc = vec2((aPosition.x - uViewport.x) * 2.0 / uViewport.z - 1.0,\n"
             "                  1.0 - (aPosition.y - uViewport.y) * 2.0 / uViewport.w);\n";
        // Multiplying by w = 1 / RHW rebuilds clip coordinates, so GL's perspective divide
        // restores the NDC and interpolation stays perspective-correct.
        s += "  vec4 clip = vec4(ndc, aPosition.z, 1.0) * w;\n";
        // There is no camera space here, so the position and normal read by lighting, fog and
        // coordinate generation are zero.
        s += "  vec3 P = vec3(0.0);\n  vec3 Nrm = vec3(0.0);\n";
    } else {
        s += "  vec4 pos = vec4(aPosition.xyz, 1.0);\n";
        s += "  vec4 clip = uWorldViewProj * pos;\n";
        s += "  vec4 eye = uWorldView * pos;\n";
        // P and Nrm are the camera-space position and normal that lighting, vertex fog and
        // generated texture coordinates all read.
        s += "  vec3 P = eye.xyz / (eye.w == 0.0 ? 1.0 : eye.w);\n";
        s += std::string("  vec3 Nrm = ") +
             (k.hasNormal ? "uNormalMatrix * aNormal" : "vec3(0.0)") + ";\n";
        // The length check keeps a zero normal from producing NaNs in normalize.
        if (k.normalizeNormals) s += "  if (dot(Nrm, Nrm) > 0.0) Nrm = normalize(Nrm);\n";
        if (k.clipMask) {
            // Planes are evaluated against the world-space position, so uClipPlane must hold
            // world-space planes; each set bit i of clipMask enables plane i.
            s += "  vec4 worldPos = uWorld * pos;\n";
            for (int i = 0; i < 6; ++i)
                if (k.clipMask & (1 << i))
                    s += "  gl_ClipDistance[" + N(i) + "] = dot(uClipPlane[" + N(i) +
                         "], worldPos);\n";
        }
    }
    // Direct3D clip space (z in [0, w], pixel centres on integers) to GL's.
    s += "  gl_Position = vec4(clip.x + uPosFix.x * clip.w, uPosFix.z * (clip.y - uPosFix.y * "
         "clip.w),\n"
         "                     2.0 * clip.z - clip.w, clip.w);\n";

    // Pretransformed vertices are never lit and take their colours straight from the vertex.
    if (k.lighting && !k.pretransformed) {
        // Source 1 selects the vertex diffuse colour and 2 the vertex specular colour; any other
        // value, including 0, uses the material colour.
        auto src = [](int source, const char* material) -> std::string {
            if (source == 1) return "vertDiffuse";
            if (source == 2) return "vertSpecular";
            return material;
        };
        s += "  vec4 Cd = " + src(k.diffuseSource, "uMatDiffuse") + ";\n";
        s += "  vec4 Ca = " + src(k.ambientSource, "uMatAmbient") + ";\n";
        s += "  vec4 Cs = " + src(k.specularSource, "uMatSpecular") + ";\n";
        s += "  vec4 Ce = " + src(k.emissiveSource, "uMatEmissive") + ";\n";
        s += "  vec3 ambSum = vec3(0.0);\n  vec3 difSum = vec3(0.0);\n  vec4 specSum = "
             "vec4(0.0);\n";
        if (k.specularEnable)
            s += k.localViewer ? "  vec3 V = dot(P, P) > 0.0 ? -normalize(P) : vec3(0.0);\n"
                               : "  vec3 V = vec3(0.0, 0.0, -1.0);\n";
        for (int i = 0; i < k.numLights; ++i) {
            const std::string I = "[" + N(i) + "]";
            s += "  {\n";
            s += "    vec3 L;\n    float att = 1.0;\n    bool lit = true;\n";
            // A directional light shines along uLightDirection, so the vector towards the light is
            // its negation, with no range or attenuation.
            if (k.lightType[i] == D3DLIGHT_DIRECTIONAL) {
                s += "    L = -uLightDirection" + I + ";\n";
            } else {
                s += "    vec3 D = uLightPosition" + I + " - P;\n";
                s += "    float d = length(D);\n";
                // Beyond the light's range, held in uLightAtten.x, the light adds nothing, not
                // even ambient.
                s += "    if (d > uLightAtten" + I + ".x) lit = false;\n";
                s += "    L = d > 0.0 ? D / d : vec3(0.0);\n";
                s += "    float sumAtt = uLightAtten" + I + ".y + uLightAtten" + I +
                     ".z * d + uLightAtten" + I + ".w * d * d;\n";
                // Attenuation is 1 / (a0 + a1 d + a2 d^2); when the sum is 0 the factor becomes
                // 3.0e38 instead of a division by zero.
                s += "    att = sumAtt > 0.0 ? 1.0 / sumAtt : 3.0e38;\n";
                if (k.lightType[i] == D3DLIGHT_SPOT) {
                    s += "    float rho = dot(-L, uLightDirection" + I + ");\n";
                    s += "    float ct = uLightSpot" + I + ".x;\n    float cp = uLightSpot" + I +
                         ".y;\n";
                    // The factor is full inside the inner cone, zero outside the outer cone and
                    // raised to the falloff power in between: cos(theta/2) = 0.9, cos(phi/2) =
                    // 0.7, rho = 0.8 and falloff 1 give 0.5.
                    s += "    float spot = rho > ct ? 1.0 : (rho <= cp ? 0.0 : pow((rho - cp) / "
                         "(ct - cp), uLightSpot" +
                         I + ".z));\n";
                    s += "    att *= spot;\n";
                }
            }
            s += "    if (lit) {\n";
            // NdotL is clamped for diffuse only; ambient is added whatever the surface
            // orientation.
            s += "      float NdotL = dot(Nrm, L);\n";
            s += "      ambSum += uLightAmbient" + I + ".rgb * att;\n";
            s += "      difSum += uLightDiffuse" + I + ".rgb * clamp(NdotL, 0.0, 1.0) * att;\n";
            if (k.specularEnable) {
                // Specular uses the half vector between light and viewer and counts only where the
                // surface faces both the light and the half vector.
                s += "      vec3 H = L + V;\n      H = dot(H, H) > 0.0 ? normalize(H) : H;\n";
                s += "      float NdotH = dot(Nrm, H);\n";
                s += "      if (NdotL > 0.0 && NdotH > 0.0) specSum += uLightSpecular" + I +
                     " * pow(NdotH, uMatPower) * att;\n";
            }
            s += "    }\n  }\n";
        }
        // Alpha comes from the diffuse source alone; emissive, ambient and diffuse terms are
        // summed per channel and clamped to [0, 1].
        s += "  vDiffuse = clamp(vec4(Ce.rgb + Ca.rgb * (uGlobalAmbient + ambSum) + Cd.rgb * "
             "difSum, Cd.a), 0.0, 1.0);\n";
        // Without specular lighting the vertex specular colour passes through unchanged.
        s += k.specularEnable ? "  vSpecular = clamp(Cs * specSum, 0.0, 1.0);\n"
                              : "  vSpecular = vertSpecular;\n";
    } else {
        s += "  vDiffuse = vertDiffuse;\n  vSpecular = vertSpecular;\n";
    }

    if (k.fogKind == kFogVertex) {
        // Range fog uses the true distance from the eye, otherwise the camera-space depth.
        s += std::string("  float fd = ") + (k.rangeFog ? "length(P)" : "abs(P.z)") + ";\n";
        // Linear fog is 1 at start and 0 at end: start 10, end 20 and distance 15 give 0.5, while
        // equal start and end give 0, fully fogged.
        if (k.fogMode == D3DFOG_LINEAR)
            s += "  vFog = uFogParams.y == uFogParams.x ? 0.0 : clamp((uFogParams.y - fd) / "
                 "(uFogParams.y - uFogParams.x), 0.0, 1.0);\n";
        else if (k.fogMode == D3DFOG_EXP)
            s += "  vFog = clamp(exp(-uFogParams.z * fd), 0.0, 1.0);\n";
        else
            s += "  vFog = clamp(exp(-(uFogParams.z * fd) * (uFogParams.z * fd)), 0.0, 1.0);\n";
    } else if (k.fogKind == kFogSpecularAlpha) {
        // The fog factor is read from the specular alpha, after lighting has set vSpecular.
        s += "  vFog = vSpecular.a;\n";
    } else {
        // Factor 1 means no fog; table fog ignores vFog and computes its own factor per pixel.
        s += "  vFog = 1.0;\n";
    }

    for (int i = 0; i < k.numStages; ++i) {
        const StageKey& st = k.stages[i];
        const std::string T = "vTex" + N(i);
        std::string in;
        if (k.pretransformed && st.coordSource >= kCoordNormal) {
            in = "vec4(0.0, 0.0, 0.0, 1.0)";  // generation needs camera space
        } else if (st.coordSource == kCoordNormal) {
            in = "vec4(Nrm, 1.0)";
        } else if (st.coordSource == kCoordPosition) {
            in = "vec4(P, 1.0)";
        } else if (st.coordSource == kCoordReflection) {
            // Reflects the eye-to-vertex direction about the normal: R = E - 2 (E . N) N.
            s += "  vec3 E" + N(i) + " = dot(P, P) > 0.0 ? normalize(P) : vec3(0.0);\n";
            s += "  vec3 R" + N(i) + " = E" + N(i) + " - 2.0 * dot(E" + N(i) + ", Nrm) * Nrm;\n";
            in = "vec4(R" + N(i) + ", 1.0)";
        } else {
            const std::string a = "aTex" + N(st.coordSource);
            // Before a matrix the set is widened as Direct3D does (the first missing component
            // is 1: (u, 1, 0, 0), (u, v, 1, 0), (u, v, w, 1)); without one it reaches the
            // sampler as stored, padded (0, 0, 0, 1).
            const bool widen = st.transformCount != 0 && !k.pretransformed;
            // Tables are indexed by the stored component count: a 2-component set becomes (u, v,
            // 0, 1) as stored, or (u, v, 1, 0) before a matrix, and a count of 0 yields the
            // constant (0, 0, 0, 1) or (0, 0, 1, 0).
            static const char* const kPadded[] = {"0.0, 0.0, 0.0, 1.0", "0.0, 0.0, 1.0", "0.0, 1.0",
                                                  "1.0"};
            static const char* const kWidened[] = {"0.0, 0.0, 1.0, 0.0", "1.0, 0.0, 0.0",
                                                   "1.0, 0.0", "1.0"};
            static const char* const kSwizzle[] = {"", ".x", ".xy", ".xyz"};
            // coordSize is used as a table index, so it must not be negative; 4 or more passes the
            // attribute unchanged.
            const int n = st.coordSize;
            if (n >= 4) {
                in = a;
            } else {
                const char* fill = widen ? kWidened[n] : kPadded[n];
                in = n == 0 ? std::string("vec4(") + fill + ")"
                            : "vec4(" + a + kSwizzle[n] + ", " + fill + ")";
            }
        }
        // The stage's texture matrix is applied to the widened coordinate; pretransformed vertices
        // never get one.
        if (st.transformCount != 0 && !k.pretransformed)
            s += "  " + T + " = uTexMatrix[" + N(i) + "] * " + in + ";\n";
        else
            s += "  " + T + " = " + in + ";\n";
    }
    s += "}\n";
    return s;
}

namespace {

// The value an argument selector reads, with its modifiers.
std::string Arg(DWORD arg, int stage) {
    std::string base;
    // Only the selector bits choose the source, and an unknown selector reads the diffuse colour.
    switch (arg & D3DTA_SELECTMASK) {
        case D3DTA_DIFFUSE:
            base = "vDiffuse";
            break;
        case D3DTA_CURRENT:
            base = "cur";
            break;
        case D3DTA_TEXTURE:
            base = "t" + N(stage);
            break;
        case D3DTA_TFACTOR:
            base = "uTFactor";
            break;
        case D3DTA_SPECULAR:
            base = "vSpecular";
            break;
        case D3DTA_TEMP:
            base = "temp";
            break;
        default:
            base = "vDiffuse";
            break;
    }
    // Replicate is applied before complement, so with both flags every channel holds 1 minus the
    // alpha.
    if (arg & D3DTA_ALPHAREPLICATE) base = "vec4(" + base + ".a)";
    if (arg & D3DTA_COMPLEMENT) base = "(vec4(1.0) - " + base + ")";
    return base;
}

// One operation on `sw` (".rgb" or ".a") of the arguments a0, a1, a2 (vec4 expressions).
std::string Op(DWORD op, const std::string& a0, const std::string& a1, const std::string& a2,
               const std::string& sw, int stage) {
    // Arguments carry the channel swizzle, but some operations read a1's alpha directly through
    // the unswizzled name.
    const std::string A0 = a0 + sw, A1 = a1 + sw, A2 = a2 + sw;
    const bool rgb = sw == ".rgb";
    const std::string one = rgb ? "vec3(1.0)" : "1.0";
    const std::string half = rgb ? "vec3(0.5)" : "0.5";
    auto sat = [](const std::string& x) { return "clamp(" + x + ", 0.0, 1.0)"; };
    const std::string t = "t" + N(stage);
    switch (op) {
        case D3DTOP_SELECTARG1:
            return A1;
        case D3DTOP_SELECTARG2:
            return A2;
        case D3DTOP_MODULATE:
            return A1 + " * " + A2;
        case D3DTOP_MODULATE2X:
            return sat("2.0 * " + A1 + " * " + A2);
        case D3DTOP_MODULATE4X:
            return sat("4.0 * " + A1 + " * " + A2);
        case D3DTOP_ADD:
            return sat(A1 + " + " + A2);
        case D3DTOP_ADDSIGNED:
            return sat(A1 + " + " + A2 + " - " + half);
        case D3DTOP_ADDSIGNED2X:
            return sat("2.0 * (" + A1 + " + " + A2 + " - " + half + ")");
        case D3DTOP_SUBTRACT:
            return sat(A1 + " - " + A2);
        case D3DTOP_ADDSMOOTH:
            return sat(A1 + " + " + A2 + " - " + A1 + " * " + A2);
        case D3DTOP_BLENDDIFFUSEALPHA:
            // mix(A2, A1, x) equals A1 * x + A2 * (1 - x), so argument 1 is weighted by the alpha.
            return "mix(" + A2 + ", " + A1 + ", vDiffuse.a)";
        case D3DTOP_BLENDTEXTUREALPHA:
            return "mix(" + A2 + ", " + A1 + ", " + t + ".a)";
        case D3DTOP_BLENDFACTORALPHA:
            return "mix(" + A2 + ", " + A1 + ", uTFactor.a)";
        case D3DTOP_BLENDTEXTUREALPHAPM:
            return sat(A1 + " + " + A2 + " * (1.0 - " + t + ".a)");
        case D3DTOP_BLENDCURRENTALPHA:
            // curIn holds the current colour on entry to the stage, set by GenerateFragmentShader
            // before each stage's operations.
            return "mix(" + A2 + ", " + A1 + ", curIn.a)";
        case D3DTOP_PREMODULATE:
            return A1;
        case D3DTOP_MODULATEALPHA_ADDCOLOR:
            // These four operations combine colours in RGB only; on the alpha channel they fall
            // back to argument 1.
            return rgb ? sat(A1 + " + " + a1 + ".a * " + A2) : A1;
        case D3DTOP_MODULATECOLOR_ADDALPHA:
            return rgb ? sat(A1 + " * " + A2 + " + vec3(" + a1 + ".a)") : A1;
        case D3DTOP_MODULATEINVALPHA_ADDCOLOR:
            return rgb ? sat(A1 + " + (1.0 - " + a1 + ".a) * " + A2) : A1;
        case D3DTOP_MODULATEINVCOLOR_ADDALPHA:
            return rgb ? sat("(" + one + " - " + A1 + ") * " + A2 + " + vec3(" + a1 + ".a)") : A1;
        case D3DTOP_DOTPRODUCT3: {
            // Arguments are shifted from [0, 1] to [-0.5, 0.5] and the dot product is scaled by 4:
            // two (1, 0.5, 0.5) arguments give 4 x 0.25 = 1, replicated to every channel.
            const std::string d =
                sat("4.0 * dot(" + a1 + ".rgb - vec3(0.5), " + a2 + ".rgb - vec3(0.5))");
            return rgb ? "vec3(" + d + ")" : d;
        }
        case D3DTOP_MULTIPLYADD:
            return sat(A0 + " + " + A1 + " * " + A2);
        case D3DTOP_LERP:
            // LERP weights argument 1 by argument 0: A0 * A1 + (1 - A0) * A2.
            return "mix(" + A2 + ", " + A1 + ", " + A0 + ")";
        default:
            return "curIn" + sw;  // BUMPENVMAP*: CURRENT unchanged
    }
}

// Indexed by D3DCMP value from NEVER (1) to ALWAYS (8); entry 0 is never read because alphaFunc 0
// disables the test.
const char* kCompare[] = {"", "false", "<", "==", "<=", ">", "!=", ">=", "true"};

}  // namespace

std::string GenerateFragmentShader(const FFKey& k) {
    std::string s = "#version 330 core\n";
    const char* flat = k.flatShade ? "flat " : "";
    s += std::string(flat) + "in vec4 vDiffuse;\n";
    s += std::string(flat) + "in vec4 vSpecular;\n";
    s += "in float vFog;\n";
    for (int i = 0; i < k.numStages; ++i) {
        s += "in vec4 vTex" + N(i) + ";\n";
        // texType 1 is a 2D texture and 2 a cube map; any other value declares no sampler and
        // reads a constant below.
        if (k.stages[i].texType == 1) s += "uniform sampler2D uSampler" + N(i) + ";\n";
        if (k.stages[i].texType == 2) s += "uniform samplerCube uSampler" + N(i) + ";\n";
    }
    s += "uniform vec4 uTFactor;\nuniform vec4 uFogColor;\nuniform vec4 uFogParams;\n";
    s += "uniform int uAlphaRef;\nuniform mat2 uBumpMatrix[8];\n";
    s += "out vec4 oColor;\n";
    s += "void main() {\n";
    // cur starts as the diffuse colour, the CURRENT value stage 0 sees, and temp as zero.
    s += "  vec4 cur = vDiffuse;\n  vec4 temp = vec4(0.0);\n  vec4 curIn;\n";
    s += "  vec2 bump = vec2(0.0);\n";
    for (int i = 0; i < k.numStages; ++i) {
        const StageKey& st = k.stages[i];
        const std::string I = N(i);
        const std::string T = "t" + I;
        std::string coord = "vTex" + I;
        if (st.texType == 1) {
            std::string uv = coord + ".xy";
            // projectIndex is one-based: 0 disables the divide, and 3 divides u and v by the third
            // component.
            if (st.projectIndex)
                uv = "(" + coord + ".xy / " + coord + "[" + N(st.projectIndex - 1) + "])";
            // bump holds the offset from the last bump-mapping stage before this one, or zero if
            // none ran.
            if (st.bumped) uv = "(" + uv + " + bump)";
            s += "  vec4 " + T + " = texture(uSampler" + I + ", " + uv + ");\n";
        } else if (st.texType == 2) {
            s += "  vec4 " + T + " = texture(uSampler" + I + ", " + coord + ".xyz);\n";
        } else {
            // A stage without a texture reads opaque black.
            s += "  vec4 " + T + " = vec4(0.0, 0.0, 0.0, 1.0);\n";
        }
        // A premodulated stage multiplies the incoming current colour by its own texture before
        // its operations run.
        if (st.premodulated && st.texType) s += "  cur *= " + T + ";\n";
        s += "  curIn = cur;\n";
        // A bump stage only computes the offset used by later stages; it writes no colour, so cur
        // passes through unchanged.
        if (st.colorOp == D3DTOP_BUMPENVMAP || st.colorOp == D3DTOP_BUMPENVMAPLUMINANCE) {
            // The stage's texture holds (du, dv) biased into [0, 1].
            s += "  bump = uBumpMatrix[" + I + "] * (" + T + ".rg * 2.0 - 1.0);\n";
            continue;
        }
        const std::string c0 = Arg(st.colorArg[0], i), c1 = Arg(st.colorArg[1], i),
                          c2 = Arg(st.colorArg[2], i);
        const std::string a0 = Arg(st.alphaArg[0], i), a1 = Arg(st.alphaArg[1], i),
                          a2 = Arg(st.alphaArg[2], i);
        s += "  vec3 rc" + I + " = " + Op(st.colorOp, c0, c1, c2, ".rgb", i) + ";\n";
        // DOTPRODUCT3 on colour also fills alpha with the same value, whatever alphaOp says.
        if (st.colorOp == D3DTOP_DOTPRODUCT3)
            s += "  float ra" + I + " = rc" + I + ".r;\n";
        else if (st.alphaOp == D3DTOP_DISABLE)
            s += "  float ra" + I + " = curIn.a;\n";
        else
            s += "  float ra" + I + " = " + Op(st.alphaOp, a0, a1, a2, ".a", i) + ";\n";
        // With resultTemp the stage's result goes to temp, and cur keeps its incoming value for
        // the next stage.
        s += std::string("  ") + (st.resultTemp ? "temp" : "cur") + " = vec4(rc" + I + ", ra" + I +
             ");\n";
    }
    // Specular is added once after the last stage, then clamped.
    if (k.specularEnable) s += "  cur.rgb = clamp(cur.rgb + vSpecular.rgb, 0.0, 1.0);\n";
    if (k.fogKind == kFogTable) {
        // Table fog works per pixel on window depth or, without fogUsesDepth, on the clip w
        // recovered as 1 / gl_FragCoord.w.
        s += std::string("  float fd = ") +
             (k.fogUsesDepth ? "gl_FragCoord.z" : "1.0 / gl_FragCoord.w") + ";\n";
        // Unlike vertex fog, equal start and end give a hard edge here: no fog up to start and
        // full fog beyond it.
        if (k.fogMode == D3DFOG_LINEAR)
            s += "  float f = uFogParams.y == uFogParams.x ? (fd <= uFogParams.x ? 1.0 : 0.0) : "
                 "clamp((uFogParams.y - fd) / (uFogParams.y - uFogParams.x), 0.0, 1.0);\n";
        else if (k.fogMode == D3DFOG_EXP)
            s += "  float f = clamp(exp(-uFogParams.z * fd), 0.0, 1.0);\n";
        else
            s += "  float f = clamp(exp(-(uFogParams.z * fd) * (uFogParams.z * fd)), 0.0, 1.0);\n";
        s += "  cur.rgb = mix(uFogColor.rgb, cur.rgb, f);\n";
    } else if (k.fogKind != kFogOff) {
        // Vertex and specular-alpha fog blend towards the fog colour by the interpolated factor.
        s += "  cur.rgb = mix(uFogColor.rgb, cur.rgb, clamp(vFog, 0.0, 1.0));\n";
    }
    // An alphaFunc of 0 or ALWAYS skips the test.
    if (k.alphaFunc && k.alphaFunc != D3DCMP_ALWAYS) {
        // Alpha is rounded to 0..255 for comparison with the integer reference: 0.5 gives 128,
        // which passes GREATEREQUAL against a reference of 128.
        s += "  int a8 = int(floor(clamp(cur.a, 0.0, 1.0) * 255.0 + 0.5));\n";
        s += std::string("  if (!(") +
             (k.alphaFunc == D3DCMP_NEVER
                  ? "false"
                  : "a8 " + std::string(kCompare[k.alphaFunc]) + " uAlphaRef") +
             ")) discard;\n";
    }
    s += "  oColor = cur;\n}\n";
    return s;
}

}  // namespace scenara::gfx

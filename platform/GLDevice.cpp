#include "GLDevice.h"

#include "Letterbox.h"
#include "MemoryDevice.h"
#include "PresentPacer.h"
#include "platform/Heap.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unordered_map>
#include <vector>

namespace platform {

namespace {

// The engine hands over batches of at most 1,000 quads; the device gathers
// consecutive batches that share every state into one draw of up to four of
// them (16-bit indices still reach).
constexpr int kMaxVertices = 16000;
constexpr int kMaxQuads = kMaxVertices / 4;
constexpr int kEngineBatchVertices = 4000;

// First-stage textures of one draw: each primitive names the unit its
// texture is bound to, so batches of different pictures but equal state
// become one draw. More units than this make the shader's choice longer
// without joining many more batches.
constexpr int kMaxTextureSlots = 16;
// A primitive's unit when it has no texture.
constexpr uint32_t kNoTexture = 255;

// A batch this large that cannot show what lies under it (an opaque picture
// with the plain alpha blend) is drawn without blending: the rasteriser then
// neither reads the target nor keeps what the batch covers (a full-screen
// background makes the clear before it free). Smaller batches stay blended,
// so that they keep joining their neighbours' draw.
constexpr double kOpaquePixels = 256.0 * 256.0;

// How far (in texels) a texel centre may lie from a pixel centre for a
// primitive to count as drawn one texel to a pixel.
constexpr double kTexelSlack = 1.0 / 512.0;

// The longest a present waits for the frame before it (a driver that never
// finishes one is not waited for forever).
constexpr GLuint64 kFrameWaitNs = 2000000000;

const char* kVertexSource = R"(
layout(location = 0) in vec3 a_pos;
layout(location = 1) in vec4 a_col;
layout(location = 2) in vec2 a_uv0;
layout(location = 3) in vec2 a_uv1;
layout(location = 4) in uint a_unit;
uniform mat4 u_mvp;
uniform vec4 u_tex2;
// Everything is drawn with w = 1: linear interpolation is exact and cheaper.
// A draw whose every primitive has one colour takes it from one vertex, which
// spares the rasteriser four interpolants per pixel.
COLOUR out vec4 v_col;
#if TEX0
noperspective out vec2 v_uv0;
flat out uint v_unit;
#endif
#if TEX1
noperspective out vec2 v_uv1;
#endif
void main()
{
    gl_Position = u_mvp * vec4(a_pos, 1.0);
    v_col = a_col;
#if TEX0
    v_uv0 = a_uv0;
    v_unit = a_unit;
#endif
#if TEX1
    v_uv1 = a_uv1 * u_tex2.xy - u_tex2.zw;
#endif
}
)";

// The fragment shader is these inputs, Texel() (see TexelSource) and the body.
const char* kFragmentInputs = R"(
COLOUR in vec4 v_col;
#if TEX0
noperspective in vec2 v_uv0;
#if ONE
uniform sampler2D u_one;
#else
flat in uint v_unit;
uniform sampler2D u_t0[SLOTS];
#endif
#endif
)";

const char* kFragmentSource = R"(
#if TEX1
noperspective in vec2 v_uv1;
uniform sampler2D u_t1;
#endif
out vec4 o_col;
void main()
{
#if TEXONLY
    // Every vertex is white: the texel as it is.
    vec4 c = Texel(v_uv0);
#else
    vec4 c = v_col;
#if TEX0 == 1
    c *= Texel(v_uv0);
#elif TEX0 == 2
    vec4 t = Texel(v_uv0);
    c = vec4(min(t.rgb + c.rgb, vec3(1.0)), t.a * c.a);
#endif
#endif
#if TEX1
    c *= texture(u_t1, v_uv1);
#endif
#if ALPHATEST
    if (c.a < 0.5 / 255.0) discard;
#endif
    o_col = c;
}
)";

// Texel(uv): the texel of the primitive's unit; white (multiply) or clear
// black (add) for a primitive without texture. A draw of one texture reads
// it through a sampler of its own (ONE), which a CPU rasteriser samples
// markedly faster than an element of the array. Where one invocation of the
// shader only ever sees one primitive (a CPU rasteriser), the unit indexes
// the samplers directly; elsewhere it chooses among them, since fragments of
// several primitives may run together.
std::string TexelSource(int slots, bool dynamicIndex)
{
    std::string s = "#if TEX0\nvec4 Texel(vec2 uv)\n{\n#if ONE\n    return texture(u_one, uv);\n#else\n";
    s += "    const vec4 none = TEX0 == 1 ? vec4(1.0) : vec4(0.0, 0.0, 0.0, 1.0);\n";
    if (dynamicIndex) {
        s += "    if (v_unit >= uint(SLOTS)) return none;\n    return texture(u_t0[v_unit], uv);\n";
    } else {
        s += "    switch (v_unit) {\n";
        for (int i = 0; i < slots; ++i) {
            s += "    case " + std::to_string(i) + "u: return texture(u_t0[" + std::to_string(i) + "], uv);\n";
        }
        s += "    }\n    return none;\n";
    }
    s += "#endif\n}\n#endif\n";
    return s;
}

GLenum GLFactor(BlendFactor f)
{
    switch (f) {
    case BlendFactor::Zero:
        return GL_ZERO;
    case BlendFactor::One:
        return GL_ONE;
    case BlendFactor::SrcColor:
        return GL_SRC_COLOR;
    case BlendFactor::InvSrcColor:
        return GL_ONE_MINUS_SRC_COLOR;
    case BlendFactor::SrcAlpha:
        return GL_SRC_ALPHA;
    case BlendFactor::InvSrcAlpha:
        return GL_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::DestAlpha:
        return GL_DST_ALPHA;
    case BlendFactor::InvDestAlpha:
        return GL_ONE_MINUS_DST_ALPHA;
    case BlendFactor::DestColor:
        return GL_DST_COLOR;
    case BlendFactor::InvDestColor:
        return GL_ONE_MINUS_DST_COLOR;
    }
    return GL_ONE;
}

// True when every primitive's vertices share one colour.
bool OneColourEach(const DeviceVertex* v, int perPrim, int count)
{
    for (int i = 0; i < count; ++i, v += perPrim) {
        for (int k = 1; k < perPrim; ++k) {
            if (v[k].color != v[0].color) return false;
        }
    }
    return true;
}

// The pixels the primitives' bounding boxes cover (lines count as thin boxes).
double BoxPixels(const DeviceVertex* v, int perPrim, int count)
{
    double sum = 0;
    for (int i = 0; i < count; ++i, v += perPrim) {
        float x0 = v[0].x, x1 = v[0].x, y0 = v[0].y, y1 = v[0].y;
        for (int k = 1; k < perPrim; ++k) {
            x0 = std::min(x0, v[k].x);
            x1 = std::max(x1, v[k].x);
            y0 = std::min(y0, v[k].y);
            y1 = std::max(y1, v[k].y);
        }
        sum += double(x1 - x0 + 1.0f) * double(y1 - y0 + 1.0f);
    }
    return sum;
}

GLenum InternalFormat(SurfaceFormat f)
{
    // Without alpha the surface reads as opaque, also as a blend destination.
    return f == SurfaceFormat::XRGB ? GL_RGB8 : GL_RGBA8;
}

// The device's switches, for comparisons and for displays that need them,
// read from the environment once, when the device starts.
struct Settings {
    // KV_GL_TEXTURE_SLOTS=n: at most n first-stage units (1: a draw per texture).
    int maxSlots = kMaxTextureSlots;
    // KV_GL_TEXTURE_SWITCH=1: the shader chooses among the units as on
    // hardware, also on a CPU rasteriser.
    bool textureSwitch = false;
    // KV_GL_FLUSH_EACH_DRAW=1: a flush after every draw on a CPU rasteriser.
    bool flushEachDraw = false;
    // KV_GL_NO_SHORTCUTS=1: everything through the general shader with
    // blending, as a reference for the shorter ways.
    bool shortcuts = true;
    // KV_GL_BACKBUFFER set: always drawn offscreen and scaled into the window.
    bool alwaysOffscreen = false;
    // KV_VSYNC=0: presents never follow the display; KV_VSYNC=1: they follow
    // one also offscreen (paced at its refresh).
    enum class Vsync { Auto, Off, Forced } vsync = Vsync::Auto;

    static Settings FromEnvironment()
    {
        auto is = [](const char* name, const char* value) {
            const char* env = std::getenv(name);
            return env && std::strcmp(env, value) == 0;
        };
        Settings s;
        if (const char* env = std::getenv("KV_GL_TEXTURE_SLOTS")) {
            const int n = std::atoi(env);
            if (n >= 1) s.maxSlots = std::min(n, kMaxTextureSlots);
        }
        s.textureSwitch = is("KV_GL_TEXTURE_SWITCH", "1");
        s.flushEachDraw = is("KV_GL_FLUSH_EACH_DRAW", "1");
        s.shortcuts = !is("KV_GL_NO_SHORTCUTS", "1");
        s.alwaysOffscreen = std::getenv("KV_GL_BACKBUFFER") != nullptr;
        if (is("KV_VSYNC", "0")) s.vsync = Vsync::Off;
        else if (is("KV_VSYNC", "1")) s.vsync = Vsync::Forced;
        return s;
    }
};

// How a draw's first stage is combined (see the fragment shader).
struct Stage0 {
    int mode = 0;         // 0 none, 1 multiply, 2 add
    bool one = false;     // one texture, on its own sampler
    bool texOnly = false; // every vertex white, multiply: the texel alone
};

// What tells one compiled variant of the shader from another.
struct ProgramKey {
    bool flat = false; // one colour per primitive (else interpolated)
    Stage0 stage0;
    bool tex1 = false; // a second stage
    bool alphaTest = false;

    // Each choice is a digit of the variant's number: {value, how many values}.
    static constexpr int kCount = 2 * 3 * 2 * 2 * 2 * 2;
    int Index() const
    {
        const int digits[][2] = {{flat, 2},           {stage0.mode, 3}, {stage0.one, 2},
                                 {stage0.texOnly, 2}, {tex1, 2},        {alphaTest, 2}};
        int index = 0;
        for (const auto& d : digits) index = index * d[1] + d[0];
        return index;
    }
};

struct Program {
    GLuint name = 0;
    GLint mvp = -1, tex2 = -1, one = -1;
    uint32_t mvpVersion = 0, tex2Version = 0;
    int oneUnit = -1; // the unit u_one reads
};

struct TextureInfo {
    int w = 0, h = 0;
    bool mipmaps = false;
    // Every texel has alpha 1, and stays so (textures of render targets never count).
    bool opaque = false;
    bool alpha = true; // the format keeps alpha
    bool target = false;
};

// True when no pixel of the rows has alpha below 1.
bool AllOpaque(const uint32_t* pixels, int w, int h, int pitch)
{
    for (int y = 0; y < h; ++y) {
        const uint32_t* row = pixels + size_t(y) * size_t(pitch);
        uint32_t all = 0xFF000000u;
        for (int x = 0; x < w; ++x) all &= row[x];
        if (all != 0xFF000000u) return false;
    }
    return true;
}

struct TargetInfo {
    GLuint texture = 0;
    GLuint depth = 0;
    int w = 0, h = 0;
};

// Batches gathered for one draw; every state change but the first-stage
// texture submits them first.
struct PendingDraw {
    std::vector<DeviceVertex> vertices;
    // The unit of each vertex's first-stage texture (kNoTexture: none).
    std::vector<uint32_t> unit;
    uint32_t units = 0; // units the vertices use, one bit each
    // Units some primitive reads other than one texel to a pixel.
    uint32_t filtered = 0;
    bool textured = false;
    bool untextured = false; // some primitive has no texture
    PrimType type = PrimType::Quads;
    bool flat = true;    // every primitive has a single colour
    bool white = true;   // every vertex is opaque white
    bool opaque = false; // drawn without blending (see kOpaquePixels)

    bool Empty() const { return vertices.empty(); }
    // Empty again, keeping the storage.
    void Reset()
    {
        vertices.clear();
        unit.clear();
        units = filtered = 0;
        textured = untextured = false;
        type = PrimType::Quads;
        flat = white = true;
        opaque = false;
    }
};

} // namespace

struct GLDevice::Impl {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    bool ready = false;
    bool software = false; // a CPU rasteriser (Mesa llvmpipe or softpipe)

    GLuint vao = 0, vbo = 0, ibo = 0, unitVbo = 0;
    GLuint samplerPlain = 0, samplerMip = 0, samplerStage1 = 0;
    // The first stage's samplers for primitives drawn one texel to a pixel,
    // texel centres on pixel centres: filtering would give each texel as it
    // is, so they read the nearest one, which a CPU rasteriser does in a
    // fraction of the time.
    GLuint samplerPlainExact = 0, samplerMipExact = 0;
    // Back buffer: an offscreen framebuffer with row 0 at the top. It is
    // drawn into only while the window cannot show the picture one to one
    // (scaled and letterboxed full screen); otherwise the picture is drawn
    // straight into the window's own framebuffer, saving a blit per frame.
    GLuint backFbo = 0, backTex = 0, backDepth = 0;
    int backW = 0, backH = 0;
    SurfaceFormat backFormat = SurfaceFormat::XRGB;
    bool backHasDepth = false;
    bool direct = false;
    // What the window's framebuffer offers (read once at start).
    int windowAlphaBits = 0, windowDepthBits = 0;
    bool windowDoubleBuffered = true;
    // Drawing reached the window since the last present (else a read-back
    // reads what is shown).
    bool drawnSincePresent = false;
    // Vertical sync on real displays (see SetSwapInterval).
    bool realDisplay = false;
    PresentPacer pacer;
    GLDevice::Counters counters;
    GLsync lastFrame = nullptr; // the fence after the frame presented last

    Settings settings;
    PendingDraw pending;
    bool blendEnabled = true;

    std::unordered_map<GLuint, TextureInfo> textures;
    std::unordered_map<GLuint, TargetInfo> targets;
    // The shader's variants, by ProgramKey::Index.
    Program programs[ProgramKey::kCount];
    // The engine's matrix; the one given to GL depends on the flip of the
    // framebuffer being drawn.
    float engineMatrix[16] = {};
    bool mvpFlipped = false;

    // Units for first-stage textures, and how their index is taken in the shader.
    int slots = 1;
    bool dynamicIndex = false;
    // Shadowed state, so that only changes reach the driver. boundTex holds
    // the two stages' current textures; the first stage's lies on unit
    // texUnit (-1 without texture), the second stage's on unit `slots`.
    DeviceTarget target = 0;
    BlendState blend;
    bool blendApplied = false;
    GLuint boundTex[2] = {0, 0};
    GLuint unitTex[kMaxTextureSlots + 1] = {};
    GLuint unitSampler[kMaxTextureSlots + 1] = {};
    bool unitMip[kMaxTextureSlots + 1] = {}; // the unit's texture has mipmaps
    int texUnit = -1;
    int nextUnit = 0; // where a new texture goes when every unit is in use
    bool smooth = true, clamp = false;
    GLuint currentProgram = 0;
    float mvp[16] = {};
    uint32_t mvpVersion = 1;
    float tex2[4] = {1, 1, 0, 0};
    uint32_t tex2Version = 1;
    int vp[4] = {0, 0, 0, 0};

    bool Compile(Program& p, const ProgramKey& key, std::string* error)
    {
        const Stage0& tex0 = key.stage0;
        char header[320];
        std::snprintf(header, sizeof header,
                      "#version %s core\n#define COLOUR %s\n#define TEX0 %d\n#define ONE %d\n#define TEXONLY %d\n"
                      "#define TEX1 %d\n#define ALPHATEST %d\n#define SLOTS %d\n",
                      dynamicIndex ? "400" : "330", key.flat ? "flat" : "noperspective", tex0.mode, tex0.one ? 1 : 0,
                      tex0.texOnly ? 1 : 0, key.tex1 ? 1 : 0, key.alphaTest ? 1 : 0, slots);
        const std::string texel = TexelSource(slots, dynamicIndex);
        auto stage = [&](GLenum type, const char* body) -> GLuint {
            GLuint s = glCreateShader(type);
            const char* vertexParts[2] = {header, body};
            const char* fragmentParts[4] = {header, kFragmentInputs, texel.c_str(), body};
            if (type == GL_VERTEX_SHADER) glShaderSource(s, 2, vertexParts, nullptr);
            else glShaderSource(s, 4, fragmentParts, nullptr);
            glCompileShader(s);
            GLint ok = 0;
            glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
            if (!ok) {
                char log[1024] = {};
                glGetShaderInfoLog(s, sizeof log, nullptr, log);
                if (error) *error = std::string("shader: ") + log;
                glDeleteShader(s);
                return 0;
            }
            return s;
        };
        GLuint vs = stage(GL_VERTEX_SHADER, kVertexSource);
        if (!vs) return false;
        GLuint fs = stage(GL_FRAGMENT_SHADER, kFragmentSource);
        if (!fs) {
            glDeleteShader(vs);
            return false;
        }
        p.name = glCreateProgram();
        glAttachShader(p.name, vs);
        glAttachShader(p.name, fs);
        glLinkProgram(p.name);
        glDeleteShader(vs);
        glDeleteShader(fs);
        GLint ok = 0;
        glGetProgramiv(p.name, GL_LINK_STATUS, &ok);
        if (!ok) {
            char log[1024] = {};
            glGetProgramInfoLog(p.name, sizeof log, nullptr, log);
            if (error) *error = std::string("program: ") + log;
            glDeleteProgram(p.name);
            p.name = 0;
            return false;
        }
        glUseProgram(p.name);
        currentProgram = p.name;
        p.mvp = glGetUniformLocation(p.name, "u_mvp");
        p.tex2 = glGetUniformLocation(p.name, "u_tex2");
        p.one = glGetUniformLocation(p.name, "u_one");
        p.oneUnit = -1;
        // First-stage textures on units 0 .. slots-1, the second stage's after them.
        GLint t0 = glGetUniformLocation(p.name, "u_t0"), t1 = glGetUniformLocation(p.name, "u_t1");
        if (t0 >= 0) {
            GLint units[kMaxTextureSlots];
            for (int i = 0; i < slots; ++i) units[i] = i;
            glUniform1iv(t0, slots, units);
        }
        if (t1 >= 0) glUniform1i(t1, slots);
        p.mvpVersion = p.tex2Version = 0;
        return true;
    }

    bool MakeBackBuffer(std::string* error)
    {
        glGenTextures(1, &backTex);
        glBindTexture(GL_TEXTURE_2D, backTex);
        glTexImage2D(GL_TEXTURE_2D, 0, InternalFormat(backFormat), backW, backH, 0, GL_BGRA,
                     GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glBindTexture(GL_TEXTURE_2D, unitTex[0]);
        glGenFramebuffers(1, &backFbo);
        glBindFramebuffer(GL_FRAMEBUFFER, backFbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, backTex, 0);
        if (backHasDepth) {
            glGenRenderbuffers(1, &backDepth);
            glBindRenderbuffer(GL_RENDERBUFFER, backDepth);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, backW, backH);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, backDepth);
        }
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            if (error) *error = "back buffer framebuffer incomplete";
            return false;
        }
        return true;
    }

    void FreeBackBuffer()
    {
        if (backFbo) glDeleteFramebuffers(1, &backFbo);
        if (backTex) glDeleteTextures(1, &backTex);
        if (backDepth) glDeleteRenderbuffers(1, &backDepth);
        backFbo = backTex = backDepth = 0;
    }

    void ApplySampler()
    {
        GLint filter = smooth ? GL_LINEAR : GL_NEAREST;
        GLint mipFilter = smooth ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        GLint wrap = clamp ? GL_CLAMP_TO_EDGE : GL_REPEAT;
        for (GLuint s : {samplerPlain, samplerMip}) {
            glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, filter);
            glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, s == samplerMip ? mipFilter : filter);
            glSamplerParameteri(s, GL_TEXTURE_WRAP_S, wrap);
            glSamplerParameteri(s, GL_TEXTURE_WRAP_T, wrap);
        }
        for (GLuint s : {samplerPlainExact, samplerMipExact}) {
            glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER,
                                s == samplerMipExact ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
            glSamplerParameteri(s, GL_TEXTURE_WRAP_S, wrap);
            glSamplerParameteri(s, GL_TEXTURE_WRAP_T, wrap);
        }
    }

    // The sampler a first-stage unit reads through in the next draw.
    GLuint UnitSampler(int unit) const
    {
        const bool exact = smooth && settings.shortcuts && !(pending.filtered & (1u << unit));
        if (unitMip[unit]) return exact ? samplerMipExact : samplerMip;
        return exact ? samplerPlainExact : samplerPlain;
    }

    // True when every primitive maps one texel to one pixel of the target,
    // texel centres on pixel centres (the picture moved by whole pixels,
    // neither scaled, turned nor mirrored), so that the nearest texel is
    // what filtering would give.
    bool TexelAligned(const DeviceVertex* v, int perPrim, int count) const
    {
        if (perPrim < 3 || boundTex[0] == 0) return false;
        auto it = textures.find(boundTex[0]);
        if (it == textures.end()) return false;
        const double tw = it->second.w, th = it->second.h;
        const float* m = engineMatrix;
        for (int p = 0; p < count; ++p, v += perPrim) {
            double du = 0, dv = 0;
            for (int k = 0; k < perPrim; ++k) {
                const DeviceVertex& q = v[k];
                const double cw = double(q.x) * m[3] + double(q.y) * m[7] + double(q.z) * m[11] + m[15];
                if (cw <= 0) return false;
                const double cx = (double(q.x) * m[0] + double(q.y) * m[4] + double(q.z) * m[8] + m[12]) / cw;
                const double cy = (double(q.x) * m[1] + double(q.y) * m[5] + double(q.z) * m[9] + m[13]) / cw;
                const double px = (cx + 1.0) * 0.5 * vp[2], py = (1.0 - cy) * 0.5 * vp[3];
                const double ou = double(q.u) * tw - px, ov = double(q.v) * th - py;
                if (k == 0) {
                    du = ou;
                    dv = ov;
                } else if (std::fabs(ou - du) > kTexelSlack || std::fabs(ov - dv) > kTexelSlack) {
                    return false;
                }
            }
            if (std::fabs(du - std::round(du)) > kTexelSlack || std::fabs(dv - std::round(dv)) > kTexelSlack)
                return false;
        }
        return true;
    }

    // Puts a texture on a unit; first-stage units get their sampler when
    // they are drawn with (see UnitSampler).
    void BindUnit(int unit, GLuint tex)
    {
        if (unitTex[unit] != tex) {
            glActiveTexture(GL_TEXTURE0 + GLenum(unit));
            glBindTexture(GL_TEXTURE_2D, tex);
            glActiveTexture(GL_TEXTURE0);
            unitTex[unit] = tex;
        }
    }

    void BindSampler(int unit, GLuint sampler)
    {
        if (unitSampler[unit] != sampler) {
            glBindSampler(GLuint(unit), sampler);
            unitSampler[unit] = sampler;
        }
    }

    void BindStage1(GLuint tex)
    {
        if (boundTex[1] != tex) Submit();
        boundTex[1] = tex;
        BindUnit(slots, tex);
        if (tex) BindSampler(slots, samplerStage1);
    }

    // The first stage's texture: primitives queued from now on name its
    // unit. A texture already on a unit stays there; a new one takes a unit
    // the queued primitives do not use, and only when every unit is in use
    // are they drawn first.
    void BindStage0(GLuint tex)
    {
        boundTex[0] = tex;
        if (!tex) {
            texUnit = -1;
            return;
        }
        for (int u = 0; u < slots; ++u) {
            if (unitTex[u] == tex) {
                texUnit = u;
                return;
            }
        }
        int unit = -1;
        for (int i = 0; i < slots && unit < 0; ++i) {
            int u = (nextUnit + i) % slots;
            if (!(pending.units & (1u << u))) unit = u;
        }
        if (unit < 0) {
            Submit();
            unit = nextUnit % slots;
        }
        nextUnit = (unit + 1) % slots;
        auto it = textures.find(tex);
        unitMip[unit] = it != textures.end() && it->second.mipmaps;
        BindUnit(unit, tex);
        texUnit = unit;
    }

    void ApplyBlend()
    {
        glBlendFunc(GLFactor(blend.src), GLFactor(blend.dst));
        glDepthMask(blend.depthWrite ? GL_TRUE : GL_FALSE);
        blendApplied = true;
    }

    void ApplyDepthTest()
    {
        bool depth = false;
        if (target == 0) {
            depth = backHasDepth;
        } else {
            auto it = targets.find(target);
            depth = it != targets.end() && it->second.depth;
        }
        if (depth) glEnable(GL_DEPTH_TEST);
        else glDisable(GL_DEPTH_TEST);
    }

    void TargetSize(int* w, int* h) const
    {
        *w = backW;
        *h = backH;
        if (target) {
            auto it = targets.find(target);
            if (it != targets.end()) {
                *w = it->second.w;
                *h = it->second.h;
            }
        }
    }

    // The scissor equals the viewport (clears must not pass it); it is only
    // switched on when the viewport is smaller than the target, since the
    // rasteriser pays for it on every triangle.
    void ApplyViewport()
    {
        int tw, th;
        TargetSize(&tw, &th);
        int y = WindowRows() ? th - vp[1] - vp[3] : vp[1];
        glViewport(vp[0], y, vp[2], vp[3]);
        if (vp[0] <= 0 && vp[1] <= 0 && vp[0] + vp[2] >= tw && vp[1] + vp[3] >= th) {
            glDisable(GL_SCISSOR_TEST);
        } else {
            glEnable(GL_SCISSOR_TEST);
            glScissor(vp[0], y, vp[2], vp[3]);
        }
    }

    void ApplyAll()
    {
        glBindVertexArray(vao);
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        glEnable(GL_BLEND);
        blendEnabled = true;
        glDisable(GL_CULL_FACE);
        glDepthFunc(GL_LEQUAL);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        ApplySampler();
        ApplyBlend();
        ApplyDepthTest();
        ApplyViewport();
        ApplyColorMask();
        glBindFramebuffer(GL_FRAMEBUFFER, FramebufferOf(target));
        for (int u = 0; u <= slots; ++u) {
            glActiveTexture(GL_TEXTURE0 + GLenum(u));
            glBindTexture(GL_TEXTURE_2D, unitTex[u]);
            glBindSampler(GLuint(u), unitSampler[u]);
        }
        glActiveTexture(GL_TEXTURE0);
        glUseProgram(currentProgram);
    }

    // The engine's clip space has +1 at the top of the picture and z 0..1;
    // GL wants z in -1..1, and framebuffers that keep row 0 at the top are
    // drawn upside down: multiply by diag(1, +-1, 2) with a z shift of -1
    // (row-vector form).
    void MakeMvp()
    {
        mvpFlipped = !WindowRows();
        float ySign = mvpFlipped ? -1.0f : 1.0f;
        for (int r = 0; r < 4; ++r) {
            const float* m = engineMatrix + r * 4;
            float* o = mvp + r * 4;
            o[0] = m[0];
            o[1] = ySign * m[1];
            o[2] = 2.0f * m[2] - m[3];
            o[3] = m[3];
        }
        ++mvpVersion;
    }

    GLuint FramebufferOf(DeviceTarget t) const { return t == 0 ? (direct ? 0 : backFbo) : GLuint(t); }

    // The window's framebuffer keeps row 0 at the bottom; everything else
    // (back buffer, render targets) keeps it at the top.
    bool WindowRows() const { return target == 0 && direct; }

    // An opaque picture on a window with alpha bits: alpha is kept at 1, so
    // blending with the destination alpha reads opaque as on the back buffer.
    bool MaskAlpha() const { return WindowRows() && backFormat == SurfaceFormat::XRGB && windowAlphaBits > 0; }
    void ApplyColorMask() { glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, MaskAlpha() ? GL_FALSE : GL_TRUE); }

    void DrawableSize(int* w, int* h) const { SDL_GL_GetDrawableSize(window, w, h); }

    bool WindowFits() const
    {
        int w = 0, h = 0;
        DrawableSize(&w, &h);
        if (w != backW || h != backH) return false;
        if (backHasDepth && windowDepthBits < 16) return false;
        if (backFormat == SurfaceFormat::ARGB && windowAlphaBits < 8) return false;
        return !settings.alwaysOffscreen;
    }

    // Chooses where the next frame is drawn; called between frames.
    void ChooseFramebuffer()
    {
        bool fits = WindowFits();
        if (fits == direct) return;
        direct = fits;
        if (target == 0) {
            glBindFramebuffer(GL_FRAMEBUFFER, FramebufferOf(0));
            ApplyViewport();
            ApplyColorMask();
        }
    }

    static uint64_t NowUs()
    {
        return uint64_t(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
    }

    // Shows the frame; where the display does not pace presents, waits (by
    // sleeping) until the display's next refresh is due.
    void Swap()
    {
        uint64_t began = NowUs();
        SDL_GL_SwapWindow(window);
        // Where presenting holds nothing back (an offscreen surface, whose
        // swap does nothing at all), frames would queue up in the driver,
        // each with its memory, as fast as they are made: the device lets
        // one frame be drawn while the next is built, and no more.
        GLsync drawn = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        glFlush();
        if (lastFrame) {
            glClientWaitSync(lastFrame, GL_SYNC_FLUSH_COMMANDS_BIT, kFrameWaitNs);
            glDeleteSync(lastFrame);
        }
        lastFrame = drawn;
        ++counters.presents;
        uint64_t wait = pacer.AfterPresent(began, NowUs());
        if (wait) std::this_thread::sleep_for(std::chrono::microseconds(wait));
    }

    void ReadWindowFormat()
    {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        GLint alpha = 0, depth = 0;
        GLenum colour = GL_BACK_LEFT;
        GLboolean doubled = GL_TRUE;
        glGetBooleanv(GL_DOUBLEBUFFER, &doubled);
        windowDoubleBuffered = doubled == GL_TRUE;
        if (!windowDoubleBuffered) colour = GL_FRONT_LEFT;
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, colour, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE, &alpha);
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE, &depth);
        while (glGetError() != GL_NO_ERROR) {}
        windowAlphaBits = alpha;
        windowDepthBits = depth;
    }

    void Submit()
    {
        if (pending.Empty()) return;
        int perPrim = int(pending.type);
        int vertexCount = int(pending.vertices.size());
        Stage0 stage0;
        if (pending.textured) stage0.mode = blend.colorAdd ? 2 : 1;
        if (pending.textured && settings.shortcuts) {
            // One unit and no untextured primitive: the texture on a sampler of its own.
            stage0.one = !pending.untextured && (pending.units & (pending.units - 1)) == 0;
            // Multiplying by white changes nothing (a primitive without
            // texture reads white as well).
            stage0.texOnly = stage0.mode == 1 && pending.white;
        }
        int oneUnit = stage0.one ? __builtin_ctz(pending.units) : -1;
        bool exact = false;
        for (uint32_t units = pending.units; units; units &= units - 1) {
            const int u = __builtin_ctz(units);
            const GLuint sampler = UnitSampler(u);
            exact = exact || sampler == samplerPlainExact || sampler == samplerMipExact;
            BindSampler(u, sampler);
        }
        if (Program* p = Select(pending.flat, stage0, nullptr)) {
            if (stage0.one && p->oneUnit != oneUnit) {
                glUniform1i(p->one, oneUnit);
                p->oneUnit = oneUnit;
            }
            // Fresh storage each draw: the driver need not wait for the last one.
            if (pending.textured && !stage0.one) {
                glBindBuffer(GL_ARRAY_BUFFER, unitVbo);
                glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertexCount) * GLsizeiptr(sizeof(uint32_t)),
                             pending.unit.data(), GL_STREAM_DRAW);
                glBindBuffer(GL_ARRAY_BUFFER, vbo);
            }
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertexCount) * GLsizeiptr(sizeof(DeviceVertex)),
                         pending.vertices.data(), GL_STREAM_DRAW);
            if (blendEnabled == pending.opaque) {
                if (pending.opaque) glDisable(GL_BLEND);
                else glEnable(GL_BLEND);
                blendEnabled = !pending.opaque;
            }
            if (pending.opaque) ++counters.unblended;
            switch (pending.type) {
            case PrimType::Lines:
                glDrawArrays(GL_LINES, 0, vertexCount);
                break;
            case PrimType::Triangles:
                glDrawArrays(GL_TRIANGLES, 0, vertexCount);
                break;
            case PrimType::Quads:
                glDrawElements(GL_TRIANGLES, vertexCount / perPrim * 6, GL_UNSIGNED_SHORT, nullptr);
                break;
            }
            ++counters.draws;
            if (exact) ++counters.texelExact;
            if (target == 0) drawnSincePresent = true;
            // A CPU rasteriser works on what it was given from a flush on;
            // every flush wakes its threads and makes them go over the
            // target again, so the frame is handed over once, at present.
            if (software && settings.flushEachDraw) {
                glFlush();
                ++counters.flushes;
            }
        }
        pending.Reset();
    }

    Program* Select(bool flat, const Stage0& tex0, std::string* error)
    {
        const bool tex1 = boundTex[1] != 0;
        const ProgramKey key{flat, tex0, tex1, blend.alphaTest};
        Program& p = programs[key.Index()];
        if (!p.name && !Compile(p, key, error)) return nullptr;
        if (currentProgram != p.name) {
            glUseProgram(p.name);
            currentProgram = p.name;
        }
        if (mvpFlipped != !WindowRows()) MakeMvp();
        if (p.mvpVersion != mvpVersion) {
            glUniformMatrix4fv(p.mvp, 1, GL_FALSE, mvp);
            p.mvpVersion = mvpVersion;
        }
        if (tex1 && p.tex2Version != tex2Version) {
            glUniform4fv(p.tex2, 1, tex2);
            p.tex2Version = tex2Version;
        }
        return &p;
    }

    // A batch that covers at least kOpaquePixels and leaves nothing under it
    // visible: the plain alpha blend, no second stage, every vertex of alpha
    // 1 and an opaque texture (or none). Drawn without blending, its pixels
    // are the same to the bit: the source times 1 plus the target times 0.
    bool HidesWhatIsUnder(const DeviceVertex* v, size_t vertexCount, double pixels) const
    {
        if (!settings.shortcuts || pixels < kOpaquePixels || blend.src != BlendFactor::SrcAlpha ||
            blend.dst != BlendFactor::InvSrcAlpha || boundTex[1] != 0)
            return false;
        if (boundTex[0]) {
            auto it = textures.find(boundTex[0]);
            if (it == textures.end() || !it->second.opaque || it->second.target) return false;
        }
        for (size_t i = 0; i < vertexCount; ++i) {
            if ((v[i].color >> 24) != 0xFF) return false;
        }
        return true;
    }
};

GLDevice::GLDevice(void* window) : m_(new Impl)
{
    m_->window = static_cast<SDL_Window*>(window);
}

GLDevice::~GLDevice()
{
    Shutdown();
}

GLDevice::Counters GLDevice::GetCounters() const
{
    return m_->counters;
}

bool GLDevice::DrawsIntoWindow() const
{
    return m_->ready && m_->direct;
}

void GLDevice::MakeCurrent()
{
    if (m_->context) SDL_GL_MakeCurrent(m_->window, m_->context);
}

bool GLDevice::Init(int backWidth, int backHeight, SurfaceFormat backFormat, bool depth, std::string* error)
{
    if (m_->ready) return true;
    if (!m_->window) {
        if (error) *error = "no window";
        return false;
    }
    m_->context = SDL_GL_CreateContext(m_->window);
    if (!m_->context) {
        if (error) *error = SDL_GetError();
        return false;
    }
    SDL_GL_MakeCurrent(m_->window, m_->context);
    if (epoxy_gl_version() < 33 || epoxy_is_desktop_gl() == 0) {
        if (error) *error = "OpenGL 3.3 is not available";
        SDL_GL_DeleteContext(m_->context);
        m_->context = nullptr;
        return false;
    }

    Impl& d = *m_;
    d.settings = Settings::FromEnvironment();
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    d.software = renderer && (std::strstr(renderer, "llvmpipe") || std::strstr(renderer, "softpipe"));
    // The rasteriser frees and regrows large blocks every frame.
    if (d.software) KeepFreedHeap();
    glGenVertexArrays(1, &d.vao);
    glBindVertexArray(d.vao);
    glGenBuffers(1, &d.vbo);
    glBindBuffer(GL_ARRAY_BUFFER, d.vbo);
    glBufferData(GL_ARRAY_BUFFER, kMaxVertices * sizeof(DeviceVertex), nullptr, GL_STREAM_DRAW);
    const GLsizei stride = sizeof(DeviceVertex);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(DeviceVertex, x)));
    glEnableVertexAttribArray(1);
    // Colour words are B, G, R, A bytes in memory.
    glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          reinterpret_cast<void*>(offsetof(DeviceVertex, color)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(DeviceVertex, u)));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(DeviceVertex, u2)));
    // Each vertex's first-stage unit comes from a buffer of its own.
    glGenBuffers(1, &d.unitVbo);
    glBindBuffer(GL_ARRAY_BUFFER, d.unitVbo);
    glBufferData(GL_ARRAY_BUFFER, kMaxVertices * sizeof(uint32_t), nullptr, GL_STREAM_DRAW);
    glEnableVertexAttribArray(4);
    glVertexAttribIPointer(4, 1, GL_UNSIGNED_INT, sizeof(uint32_t), nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, d.vbo);

    // Units for first-stage textures: all the device has but one (for the
    // second stage), up to the settings' number.
    GLint units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
    d.slots = std::max(1, std::min(int(units) - 1, d.settings.maxSlots));
    d.dynamicIndex = d.software && epoxy_gl_version() >= 40 && !d.settings.textureSwitch;

    std::vector<uint16_t> indices(kMaxQuads * 6);
    for (int i = 0; i < kMaxQuads; ++i) {
        uint16_t b = uint16_t(i * 4);
        uint16_t* q = &indices[size_t(i) * 6];
        q[0] = b;
        q[1] = uint16_t(b + 1);
        q[2] = uint16_t(b + 2);
        q[3] = uint16_t(b + 2);
        q[4] = uint16_t(b + 3);
        q[5] = b;
    }
    glGenBuffers(1, &d.ibo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, d.ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(uint16_t)), indices.data(),
                 GL_STATIC_DRAW);

    glGenSamplers(1, &d.samplerPlain);
    glGenSamplers(1, &d.samplerMip);
    glGenSamplers(1, &d.samplerPlainExact);
    glGenSamplers(1, &d.samplerMipExact);
    glGenSamplers(1, &d.samplerStage1);
    glSamplerParameteri(d.samplerStage1, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glSamplerParameteri(d.samplerStage1, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glSamplerParameteri(d.samplerStage1, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(d.samplerStage1, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    d.backW = backWidth;
    d.backH = backHeight;
    d.backFormat = backFormat;
    d.backHasDepth = depth;
    d.pending.vertices.reserve(kMaxVertices);
    d.pending.unit.reserve(kMaxVertices);
    const char* driver = SDL_GetCurrentVideoDriver();
    d.realDisplay = driver && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
    d.ReadWindowFormat();
    d.direct = d.WindowFits();
    if (!d.MakeBackBuffer(error)) {
        d.ready = true;
        Shutdown();
        return false;
    }
    // The common variant (one colour per sprite) first, so a broken shader
    // shows at start; the others differ only in their defines and are built
    // when first used.
    BlendState first;
    d.blend = first;
    if (!d.Select(true, Stage0{1, false, false}, error)) {
        d.ready = true;
        Shutdown();
        return false;
    }
    d.ready = true;
    ResetState();
    return true;
}

void GLDevice::Shutdown()
{
    Impl& d = *m_;
    if (!d.context) return;
    SDL_GL_MakeCurrent(d.window, d.context);
    d.pending.Reset();
    if (d.lastFrame) glDeleteSync(d.lastFrame);
    d.lastFrame = nullptr;
    for (auto& t : d.targets) {
        glDeleteFramebuffers(1, &t.first);
        glDeleteTextures(1, &t.second.texture);
        if (t.second.depth) glDeleteRenderbuffers(1, &t.second.depth);
    }
    d.targets.clear();
    for (auto& t : d.textures) glDeleteTextures(1, &t.first);
    d.textures.clear();
    for (Program& p : d.programs) {
        if (p.name) glDeleteProgram(p.name);
        p = Program();
    }
    d.FreeBackBuffer();
    GLuint samplers[5] = {d.samplerPlain, d.samplerMip, d.samplerStage1, d.samplerPlainExact, d.samplerMipExact};
    glDeleteSamplers(5, samplers);
    if (d.vbo) glDeleteBuffers(1, &d.vbo);
    if (d.unitVbo) glDeleteBuffers(1, &d.unitVbo);
    if (d.ibo) glDeleteBuffers(1, &d.ibo);
    if (d.vao) glDeleteVertexArrays(1, &d.vao);
    d.vbo = d.ibo = d.unitVbo = d.vao = d.samplerPlain = d.samplerMip = d.samplerStage1 = 0;
    d.samplerPlainExact = d.samplerMipExact = 0;
    SDL_GL_MakeCurrent(d.window, nullptr);
    SDL_GL_DeleteContext(d.context);
    d.context = nullptr;
    d.ready = false;
}

DeviceInfo GLDevice::Info()
{
    DeviceInfo info;
    if (!m_->ready) return info;
    auto str = [](GLenum e) {
        const GLubyte* s = glGetString(e);
        return std::string(s ? reinterpret_cast<const char*>(s) : "");
    };
    info.vendor = str(GL_VENDOR);
    info.renderer = str(GL_RENDERER);
    info.version = str(GL_VERSION);
    // "4.5 (Core Profile) Mesa 22.3.6": the driver's own numbers follow its name.
    const char* v = info.version.c_str();
    const char* mesa = std::strstr(v, "Mesa ");
    const char* nums = mesa ? mesa + 5 : v;
    std::sscanf(nums, "%d.%d.%d.%d", &info.versionParts[0], &info.versionParts[1], &info.versionParts[2],
                &info.versionParts[3]);
    GLint units = 0, size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    info.textureUnits = units;
    info.maxTextureSize = size;
    return info;
}

void GLDevice::ResetState()
{
    Impl& d = *m_;
    if (!d.ready) return;
    d.Submit();
    d.target = 0;
    d.blend = BlendState();
    d.boundTex[0] = d.boundTex[1] = 0;
    for (int u = 0; u <= d.slots; ++u) d.unitTex[u] = d.unitSampler[u] = 0;
    d.texUnit = -1;
    d.vp[0] = d.vp[1] = 0;
    d.vp[2] = d.backW;
    d.vp[3] = d.backH;
    d.ApplyAll();
}

void GLDevice::SetSwapInterval(int interval)
{
    Impl& d = *m_;
    if (!d.context) return;
    // On a real display frames nobody can see are not drawn: presentation
    // follows the display (adaptive where the driver has it, so a late frame
    // is not held back a whole refresh) even when the engine asks for
    // immediate presentation; the engine's own frame timing is unchanged.
    // Offscreen runs keep what was asked (see Settings::vsync).
    const bool off = d.settings.vsync == Settings::Vsync::Off;
    const bool forced = d.settings.vsync == Settings::Vsync::Forced;
    bool follow = (d.realDisplay || forced) && !off;
    bool synced = false;
    if (follow && interval == 0) {
        synced = SDL_GL_SetSwapInterval(-1) == 0 || SDL_GL_SetSwapInterval(1) == 0;
    } else {
        // A driver without sync control keeps its default.
        synced = SDL_GL_SetSwapInterval(interval) == 0 && interval != 0;
    }
    // Where the display does not hold presents back (the interval refused,
    // or accepted and not kept) the device holds them to its refresh rate.
    // Offscreen there is no display to follow unless asked for.
    bool pace = follow || (interval != 0 && d.realDisplay);
    uint64_t period = 0;
    if (pace) {
        SDL_DisplayMode mode{};
        int hz = 0;
        if (SDL_GetWindowDisplayMode(d.window, &mode) == 0) hz = mode.refresh_rate;
        if (hz <= 0 && SDL_GetDesktopDisplayMode(0, &mode) == 0) hz = mode.refresh_rate;
        if (hz <= 0 || hz > 1000) hz = 60;
        period = uint64_t(1000000 / hz);
    }
    d.pacer.Configure(period, pace && (!synced || (forced && !d.realDisplay)));
}

bool GLDevice::ResizeBackBuffer(int width, int height)
{
    Impl& d = *m_;
    if (!d.ready || width <= 0 || height <= 0) return false;
    d.Submit();
    d.FreeBackBuffer();
    d.backW = width;
    d.backH = height;
    bool ok = d.MakeBackBuffer(nullptr);
    d.direct = d.WindowFits();
    glBindFramebuffer(GL_FRAMEBUFFER, d.FramebufferOf(d.target));
    d.ApplyViewport();
    d.ApplyColorMask();
    return ok;
}

DeviceTexture GLDevice::CreateTexture(int w, int h, SurfaceFormat format, const uint32_t* pixels, bool mipmaps)
{
    Impl& d = *m_;
    if (!d.ready || w <= 0 || h <= 0) return 0;
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (w > maxSize || h > maxSize) return 0;
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, tex);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    std::vector<uint32_t> zero;
    TextureInfo info{w, h, mipmaps};
    info.alpha = format != SurfaceFormat::XRGB;
    info.opaque = !info.alpha || (pixels && AllOpaque(pixels, w, h, w));
    if (!pixels) {
        zero.assign(size_t(w) * size_t(h), 0);
        pixels = zero.data();
    }
    while (glGetError() != GL_NO_ERROR) {}
    glTexImage2D(GL_TEXTURE_2D, 0, InternalFormat(format), w, h, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, d.unitTex[0]);
        return 0;
    }
    if (mipmaps) glGenerateMipmap(GL_TEXTURE_2D);
    else glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glBindTexture(GL_TEXTURE_2D, d.unitTex[0]);
    d.textures[tex] = info;
    return tex;
}

bool GLDevice::UpdateTexture(DeviceTexture tex, int x, int y, int w, int h, const uint32_t* pixels, int pitch)
{
    Impl& d = *m_;
    auto it = d.textures.find(tex);
    if (it == d.textures.end() || !pixels || w <= 0 || h <= 0) return false;
    if (x < 0 || y < 0 || x + w > it->second.w || y + h > it->second.h) return false;
    d.Submit();
    TextureInfo& info = it->second;
    if (info.alpha && !info.target) {
        const int rowLength = pitch > 0 ? pitch : w;
        if (info.opaque) info.opaque = AllOpaque(pixels, w, h, rowLength);
        else if (w == info.w && h == info.h) info.opaque = AllOpaque(pixels, w, h, rowLength);
    }
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, tex);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, pitch);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (it->second.mipmaps) glGenerateMipmap(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, d.unitTex[0]);
    return true;
}

bool GLDevice::ReadTexture(DeviceTexture tex, uint32_t* out)
{
    Impl& d = *m_;
    if (!d.textures.count(tex) || !out) return false;
    d.Submit();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, tex);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, out);
    glBindTexture(GL_TEXTURE_2D, d.unitTex[0]);
    return true;
}

void GLDevice::DeleteTexture(DeviceTexture tex)
{
    Impl& d = *m_;
    auto it = d.textures.find(tex);
    if (it == d.textures.end()) return;
    d.Submit();
    // Deleting a texture unbinds it from every unit.
    for (int s = 0; s < 2; ++s) {
        if (d.boundTex[s] == tex) d.boundTex[s] = 0;
    }
    if (!d.boundTex[0]) d.texUnit = -1;
    for (int u = 0; u <= d.slots; ++u) {
        if (d.unitTex[u] == tex) d.unitTex[u] = 0;
    }
    glDeleteTextures(1, &tex);
    d.textures.erase(it);
}

DeviceTarget GLDevice::CreateTarget(int w, int h, SurfaceFormat format, bool depth, DeviceTexture* texture)
{
    Impl& d = *m_;
    if (!d.ready || w <= 0 || h <= 0) return 0;
    d.Submit();
    DeviceTexture tex = CreateTexture(w, h, format, nullptr, false);
    if (!tex) return 0;
    // Drawn into, its alpha is whatever the drawing leaves.
    auto texInfo = d.textures.find(tex);
    if (texInfo != d.textures.end()) {
        texInfo->second.target = true;
        texInfo->second.opaque = false;
    }
    TargetInfo info;
    info.texture = tex;
    info.w = w;
    info.h = h;
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    if (depth) {
        glGenRenderbuffers(1, &info.depth);
        glBindRenderbuffer(GL_RENDERBUFFER, info.depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, w, h);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, info.depth);
    }
    bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete) {
        // A new target starts transparent black (opaque black without alpha).
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 0, 0);
        glClearDepth(1.0);
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | (depth ? GL_DEPTH_BUFFER_BIT : 0));
        d.ApplyBlend();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, d.FramebufferOf(d.target));
    d.ApplyViewport();
    d.ApplyColorMask();
    if (!complete) {
        glDeleteFramebuffers(1, &fbo);
        if (info.depth) glDeleteRenderbuffers(1, &info.depth);
        DeleteTexture(tex);
        return 0;
    }
    d.targets[fbo] = info;
    if (texture) *texture = tex;
    return fbo;
}

void GLDevice::DeleteTarget(DeviceTarget target)
{
    Impl& d = *m_;
    auto it = d.targets.find(target);
    if (it == d.targets.end()) return;
    d.Submit();
    if (d.target == target) {
        d.target = 0;
        glBindFramebuffer(GL_FRAMEBUFFER, d.FramebufferOf(0));
        d.ApplyDepthTest();
        d.ApplyViewport();
        d.ApplyColorMask();
    }
    GLuint fbo = target;
    glDeleteFramebuffers(1, &fbo);
    if (it->second.depth) glDeleteRenderbuffers(1, &it->second.depth);
    DeleteTexture(it->second.texture);
    d.targets.erase(it);
}

bool GLDevice::SetTarget(DeviceTarget target)
{
    Impl& d = *m_;
    if (!d.ready) return false;
    int w = d.backW, h = d.backH;
    if (target != 0) {
        auto it = d.targets.find(target);
        if (it == d.targets.end()) return false;
        w = it->second.w;
        h = it->second.h;
    }
    d.Submit();
    d.target = target;
    glBindFramebuffer(GL_FRAMEBUFFER, d.FramebufferOf(target));
    d.ApplyDepthTest();
    d.vp[0] = d.vp[1] = 0;
    d.vp[2] = w;
    d.vp[3] = h;
    d.ApplyViewport();
    d.ApplyColorMask();
    return true;
}

void GLDevice::SetViewport(int x, int y, int w, int h)
{
    Impl& d = *m_;
    if (d.vp[0] == x && d.vp[1] == y && d.vp[2] == w && d.vp[3] == h) return;
    d.Submit();
    d.vp[0] = x;
    d.vp[1] = y;
    d.vp[2] = w;
    d.vp[3] = h;
    if (d.ready) d.ApplyViewport();
}

void GLDevice::SetTransform(const float matrix[16])
{
    Impl& d = *m_;
    if (std::equal(matrix, matrix + 16, d.engineMatrix)) return;
    d.Submit();
    std::memcpy(d.engineMatrix, matrix, sizeof d.engineMatrix);
    d.MakeMvp();
}

void GLDevice::SetTexture2Transform(float su, float sv, float ou, float ov)
{
    Impl& d = *m_;
    if (d.tex2[0] == su && d.tex2[1] == sv && d.tex2[2] == ou && d.tex2[3] == ov) return;
    d.Submit();
    d.tex2[0] = su;
    d.tex2[1] = sv;
    d.tex2[2] = ou;
    d.tex2[3] = ov;
    ++d.tex2Version;
}

void GLDevice::SetBlend(const BlendState& state)
{
    Impl& d = *m_;
    bool fixedChanged = state.src != d.blend.src || state.dst != d.blend.dst || state.depthWrite != d.blend.depthWrite;
    if (state != d.blend) d.Submit();
    d.blend = state;
    if (d.ready && (fixedChanged || !d.blendApplied)) d.ApplyBlend();
}

void GLDevice::SetTexture(int stage, DeviceTexture tex)
{
    if (stage < 0 || stage > 1 || !m_->ready) return;
    if (tex && !m_->textures.count(tex)) tex = 0;
    if (stage == 0) m_->BindStage0(tex);
    else m_->BindStage1(tex);
}

void GLDevice::SetSampler(bool smooth, bool clamp)
{
    Impl& d = *m_;
    if (d.smooth == smooth && d.clamp == clamp) return;
    d.Submit();
    d.smooth = smooth;
    d.clamp = clamp;
    if (d.ready) d.ApplySampler();
}

void GLDevice::Clear(uint32_t argb, bool depth)
{
    Impl& d = *m_;
    if (!d.ready) return;
    d.Submit();
    bool maskAlpha = d.MaskAlpha();
    float alpha = maskAlpha ? 1.0f : float(argb >> 24) / 255.0f;
    if (maskAlpha) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f, float(argb & 0xFF) / 255.0f,
                 alpha);
    GLbitfield mask = GL_COLOR_BUFFER_BIT;
    if (depth) {
        glClearDepth(1.0);
        glDepthMask(GL_TRUE);
        mask |= GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
        glClearStencil(0);
    }
    // The scissor equals the viewport, so only the viewport is cleared.
    glClear(mask);
    if (d.target == 0) d.drawnSincePresent = true;
    if (maskAlpha) d.ApplyColorMask();
    if (depth && !d.blend.depthWrite) glDepthMask(GL_FALSE);
}

void GLDevice::Draw(PrimType type, const DeviceVertex* vertices, int count)
{
    Impl& d = *m_;
    if (!d.ready || !vertices || count <= 0) return;
    int perPrim = int(type);
    int maxPrims = kEngineBatchVertices / perPrim;
    if (count > maxPrims) count = maxPrims;
    size_t vertexCount = size_t(count) * size_t(perPrim);
    const bool opaque = d.HidesWhatIsUnder(vertices, vertexCount, BoxPixels(vertices, perPrim, count));
    PendingDraw& p = d.pending;
    if (!p.Empty() &&
        (type != p.type || p.vertices.size() + vertexCount > size_t(kMaxVertices) || opaque != p.opaque)) {
        d.Submit();
    }
    p.type = type;
    p.opaque = opaque;
    if (p.flat) p.flat = OneColourEach(vertices, perPrim, count);
    for (size_t i = 0; i < vertexCount && p.white; ++i) p.white = vertices[i].color == 0xFFFFFFFFu;
    p.vertices.insert(p.vertices.end(), vertices, vertices + vertexCount);
    const uint32_t unit = d.texUnit >= 0 ? uint32_t(d.texUnit) : kNoTexture;
    p.unit.insert(p.unit.end(), vertexCount, unit);
    if (d.texUnit >= 0) {
        p.units |= 1u << d.texUnit;
        p.textured = true;
        if (!(p.filtered & (1u << d.texUnit)) && !d.TexelAligned(vertices, perPrim, count))
            p.filtered |= 1u << d.texUnit;
    } else {
        p.untextured = true;
    }
}

void GLDevice::Present()
{
    Impl& d = *m_;
    if (!d.ready) return;
    d.Submit();
    if (d.direct) {
        d.Swap();
        d.drawnSincePresent = false;
        d.ChooseFramebuffer();
        return;
    }
    int winW = 0, winH = 0;
    d.DrawableSize(&winW, &winH);
    if (winW > 0 && winH > 0) {
        LetterboxRect r = ComputeLetterbox(winW, winH, d.backW, d.backH);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, d.backFbo);
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glViewport(0, 0, winW, winH);
        if (r.x > 0 || r.y > 0 || r.w < winW || r.h < winH) {
            // Black bars around the picture.
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        // The window's rows run bottom up: blit upside down so the top row
        // of the back buffer lands at the top of the letterbox.
        bool scaled = r.w != d.backW || r.h != d.backH;
        glBlitFramebuffer(0, 0, d.backW, d.backH, r.x, winH - r.y, r.x + r.w, winH - r.y - r.h, GL_COLOR_BUFFER_BIT,
                          scaled ? GL_LINEAR : GL_NEAREST);
        d.Swap();
        d.ChooseFramebuffer();
        glBindFramebuffer(GL_FRAMEBUFFER, d.FramebufferOf(d.target));
        d.ApplyViewport();
        d.ApplyColorMask();
    }
}

bool GLDevice::ReadBackBuffer(uint32_t* out)
{
    Impl& d = *m_;
    if (!d.ready || !out) return false;
    d.Submit();
    if (!d.direct) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, d.backFbo);
        glReadPixels(0, 0, d.backW, d.backH, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, out);
        glBindFramebuffer(GL_FRAMEBUFFER, d.FramebufferOf(d.target));
        return true;
    }
    // The window: after a present, what is shown is the picture (the back
    // buffer keeps it under copy semantics); rows come bottom up.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    if (d.windowDoubleBuffered) glReadBuffer(d.drawnSincePresent ? GL_BACK : GL_FRONT);
    glReadPixels(0, 0, d.backW, d.backH, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, out);
    if (d.windowDoubleBuffered) glReadBuffer(GL_BACK);
    glBindFramebuffer(GL_FRAMEBUFFER, d.FramebufferOf(d.target));
    size_t row = size_t(d.backW);
    std::vector<uint32_t> line(row);
    for (int y = 0; y < d.backH / 2; ++y) {
        uint32_t* a = out + size_t(y) * row;
        uint32_t* b = out + size_t(d.backH - 1 - y) * row;
        std::memcpy(line.data(), a, row * sizeof(uint32_t));
        std::memcpy(a, b, row * sizeof(uint32_t));
        std::memcpy(b, line.data(), row * sizeof(uint32_t));
    }
    if (d.backFormat == SurfaceFormat::XRGB) {
        // An opaque picture reads opaque whatever the window stores.
        for (size_t i = 0; i < row * size_t(d.backH); ++i) out[i] |= 0xFF000000u;
    }
    return true;
}

IGraphicsDevice* CreateGraphicsDevice(void* window)
{
    if (!window) return new MemoryDevice;
    return new GLDevice(window);
}

void FinishDrawing()
{
    glFinish();
}

} // namespace platform

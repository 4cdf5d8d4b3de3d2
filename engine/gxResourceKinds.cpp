/*
 * Reads resource script blocks into descriptions and creates each description's object on demand.
 * RScript::Parse reads a script token by token and recurses into includes. When a block names a
 * base, it clones that earlier description; it then hands the block to the description's Parse,
 * which loops over parameters through ParseParameters and the shared look and region readers. Get
 * builds the texture, sound, target, sprite, animation, font, emitter, mesh or table once and
 * keeps it in handle. Free releases it through whatever matches how Get made it, either the
 * engine's release call or delete, and each destructor calls Free.
 */
#include "gxResourceKinds.h"

#include "gxAnimation.h"
#include "gxEmitter.h"
#include "gxFont.h"
#include "gxResourceLibrary.h"
#include "gxResourceScript.h"
#include "gxSprite.h"
#include "gxTextTable.h"
#include "gxWarpMesh.h"

#include "platform/File.h"

#include <cstring>

namespace {

// Every value follows one separator token ("=", or "," between numbers),
// which is not examined.
const char* ReadText(RScriptParser* p)
{
    p->NextToken();
    p->NextToken();
    return p->TokenText();
}
int ReadInt(RScriptParser* p)
{
    p->NextToken();
    p->NextToken();
    return p->TokenInt();
}
float ReadFloat(RScriptParser* p)
{
    p->NextToken();
    p->NextToken();
    return p->TokenFloat();
}
uint32_t ReadHex(RScriptParser* p)
{
    p->NextToken();
    p->NextToken();
    return p->TokenHex();
}
bool ReadBool(RScriptParser* p)
{
    p->NextToken();
    p->NextToken();
    return p->TokenBool();
}

// Meshes beyond this many nodes are a damaged script, not a picture.
const int kMaxMeshSide = 1024;

// A frame rectangle whose values no picture can have.
bool FrameRectFits(float x, float y, float w, float h)
{
    const float limit = 16777216.0f; // 2^24: every pixel still a whole number
    for (float v : {x, y, w, h})
        if (!(v > -limit && v < limit)) return false;
    return true;
}

// The parameter loop of a block. "resgroup" belongs to every kind and
// "filename" to every kind with a file (filename null: none); own reads the
// kind's other parameters and says false for one it does not know, which is
// then reported and skipped.
template <class Own>
void ParseParameters(RScriptParser* p, int* resgroup, std::string* filename, Own own)
{
    // NextParameter leaves the parameter token current; each branch then reads that parameter's
    // values itself.
    while (NextParameter(p)) {
        const int t = p->TokenType();
        // resgroup and filename are taken before own is asked, so a kind's own reader never sees
        // them; a parameter given twice keeps its later value.
        if (t == TTPAR_RESGROUP) *resgroup = ReadInt(p);
        else if (t == TTPAR_FILENAME && filename) *filename = ReadText(p);
        else if (!own()) NextParameter(p, true);
    }
}

void ParseParameters(RScriptParser* p, int* resgroup, std::string* filename)
{
    // For kinds with no parameters of their own, everything except resgroup and filename is
    // reported and skipped.
    ParseParameters(p, resgroup, filename, [] { return false; });
}

// "blendmode", "color" and "zorder": how sprites, fonts and meshes are drawn.
bool ParseLookParameter(RScriptParser* p, int* blend, uint32_t* color, float* z)
{
    switch (p->TokenType()) {
    case TTPAR_BLENDMODE:
        // Blend modes are a list, so ParseBlendMode reads its own "=" and "," tokens instead of a
        // single value.
        ParseBlendMode(p, blend);
        return true;
    case TTPAR_COLOR:
        *color = ReadHex(p);
        return true;
    case TTPAR_ZORDER:
        *z = ReadFloat(p);
        return true;
    default:
        return false;
    }
}

// "texture" and "rect": the part of a picture that sprites and meshes show.
bool ParseRegionParameter(RScriptParser* p, std::string* texname, float* tx, float* ty, float* w, float* h)
{
    switch (p->TokenType()) {
    case TTPAR_TEXTURE:
        *texname = ReadText(p);
        return true;
    case TTPAR_RECT:
        *tx = ReadFloat(p);
        *ty = ReadFloat(p);
        *w = ReadFloat(p);
        *h = ReadFloat(p);
        return true;
    default:
        return false;
    }
}

// Gives an engine handle back through the engine's own release call.
template <class Handle>
void CloseHandle(GX* gx, uintptr_t* handle, void (GX::*close)(Handle))
{
    // A zero handle or a missing engine skips the release call; the handle is zeroed either way,
    // so a second Free does nothing.
    if (*handle && gx) (gx->*close)(Handle(*handle));
    *handle = 0;
}

// Deletes an object the description created.
template <class T>
void DeleteObject(uintptr_t* handle)
{
    // Deleting a null pointer has no effect in C++, so a second Free does nothing.
    delete reinterpret_cast<T*>(*handle);
    *handle = 0;
}

} // namespace

// ---- parsing helpers ----

bool NextParameter(RScriptParser* p, bool skipUnsupported)
{
    // Tokens are consumed until the next parameter, block kind, "}" or end of script; that token
    // is put back so the caller's loop reads it next, and true keeps that loop going.
    if (skipUnsupported) {
        p->ReportError(".", "Unsupported resource parameter ");
        int t;
        do {
            t = p->NextToken();
        } while (!IsParameter(t) && !IsResourceKind(t) && t != TTCLOSEBLOCK && t != TTEND);
        p->PutBack();
        return true;
    }
    int t = p->NextToken();
    if (t == TTCLOSEBLOCK) return false;
    // A new block or the end of the script where "}" should be: the token is put back so the
    // script loop still reads that block.
    if (IsResourceKind(t) || t == TTEND) {
        p->ReportError(" encountered.", "'}' missed, ");
        p->PutBack();
        return false;
    }
    return true;
}

void ParseBlendMode(RScriptParser* p, int* blend)
{
    for (;;) {
        int t = p->NextToken();
        // The first token that is neither "=" nor "," ends the list and is put back for the
        // caller.
        if (t != TTEQUALS && t != TTSEPARATOR) break;
        // Values are applied in order, so when two values set and clear the same bit, the later
        // one wins.
        switch (p->NextToken()) {
        case TTCON_COLORMUL:
            *blend &= ~BLEND_COLORADD;
            break;
        case TTCON_COLORADD:
            *blend |= BLEND_COLORADD;
            break;
        case TTCON_ALPHABLND:
            *blend |= BLEND_ALPHABLEND;
            break;
        case TTCON_ALPHAADD:
            *blend &= ~BLEND_ALPHABLEND;
            break;
        case TTCON_ZWRITE:
            *blend |= BLEND_ZWRITE;
            break;
        case TTCON_NOZWRITE:
            *blend &= ~BLEND_ZWRITE;
            break;
        default:
            // An unknown value is reported and the list goes on with the next one.
            p->ReportError(".", "Unsupported value ");
        }
    }
    p->PutBack();
}

void ParseAnimationMode(RScriptParser* p, int* mode)
{
    // Same list reading as ParseBlendMode, but for the reverse, ping-pong and loop bits.
    for (;;) {
        int t = p->NextToken();
        if (t != TTEQUALS && t != TTSEPARATOR) break;
        switch (p->NextToken()) {
        case TTCON_FORWARD:
            *mode &= ~gxAnimation::ANIM_REV;
            break;
        case TTCON_REVERSE:
            *mode |= gxAnimation::ANIM_REV;
            break;
        case TTCON_PINGPONG:
            *mode |= gxAnimation::ANIM_PINGPONG;
            break;
        case TTCON_NOPINGPONG:
            *mode &= ~gxAnimation::ANIM_PINGPONG;
            break;
        case TTCON_LOOP:
            *mode |= gxAnimation::ANIM_LOOP;
            break;
        case TTCON_NOLOOP:
            *mode &= ~gxAnimation::ANIM_LOOP;
            break;
        default:
            p->ReportError(".", "Unsupported value ");
        }
    }
    p->PutBack();
}

std::unique_ptr<ResDesc> CreateResDesc(int kind)
{
    // RES_INCLUDE gives an RScript, which only records a script's key; a kind outside the switch
    // gives null.
    switch (kind) {
    case RES_INCLUDE:
        return std::make_unique<RScript>();
    case RES_RESOURCE:
        return std::make_unique<RResource>();
    case RES_TEXTURE:
        return std::make_unique<RTexture>();
    case RES_EFFECT:
        return std::make_unique<REffect>();
    case RES_MUSIC:
        return std::make_unique<RMusic>();
    case RES_STREAM:
        return std::make_unique<RStream>();
    case RES_TARGET:
        return std::make_unique<RTarget>();
    case RES_SPRITE:
        return std::make_unique<RSprite>();
    case RES_ANIMATION:
        return std::make_unique<RAnimation>();
    case RES_FONT:
        return std::make_unique<RFont>();
    case RES_PARTICLE:
        return std::make_unique<RParticle>();
    case RES_DISTORT:
        return std::make_unique<RDistort>();
    case RES_STRTABLE:
        return std::make_unique<RStringTable>();
    default:
        return nullptr;
    }
}

// ---- ResDesc ----

ResDesc::ResDesc() = default;

// bytes is not copied, so it takes its default of 0 in the copy.
ResDesc::ResDesc(const ResDesc& o) : name(o.name), resgroup(o.resgroup), handle(0), gx_(o.gx_) {}

ResDesc::~ResDesc() = default;

// ---- the script ----

namespace {

// One key per file: the file's canonical name on the disk, else (a pack
// entry, or nothing) the name as packs compare it.
std::string IncludeKey(GX* gx, const std::string& name)
{
    // A file on the disk is keyed by its canonical path, so different spellings of one file meet
    // in a single key; when there is no disk path, the pack key is used.
    const char* full = gx->Resource_FullPath(name.c_str());
    std::string canonical = full && *full ? platform::CanonicalPath(full) : std::string();
    if (!canonical.empty()) return canonical;
    std::string key = "pack:";
    // Backslashes become slashes and ASCII lower case becomes upper case, so "data\a.res" and
    // "DATA/A.res" both give "pack:DATA/A.RES".
    for (char c : name) key += c == '\\' ? '/' : (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    return key;
}

int g_includeDepth = 0; // main thread only, like the whole library

} // namespace

bool RScript::Parse(gxResourceLibrary* rm, RScriptParser* including, const char* name)
{
    gxEngineRef gx;
    // Without an engine, nothing is read.
    if (!gx) return false;
    std::string scriptName(name ? name : "");
    const std::string key = IncludeKey(gx.get(), scriptName);

    // Also what stops a script from including itself, directly or not.
    if (rm->FindRes(RES_INCLUDE, key.c_str())) {
        if (including) including->ReportError(" already has been parsed.", "Script ");
        return false;
    }
    // Depth is only checked for includes; the top-level call is never refused for it.
    if (including && g_includeDepth > kMaxIncludeDepth) {
        including->ReportError(" is included too deeply; it is not read.", "Script ");
        return false;
    }
    // The key is entered before reading so that an include leading back to this file finds it and
    // is refused.
    auto record = std::make_unique<RScript>();
    record->name = key;
    rm->AddRes(RES_INCLUDE, std::move(record));

    uint32_t size = 0;
    void* data = gx->Resource_ReadFile(scriptName.c_str(), &size);
    if (!data) {
        if (including) including->ReportError(" not found.", "Script ");
        else gx->System_WriteLog("Script '%s' not found.", scriptName.c_str());
        // The key is taken out again after a failed read, so a later call can try the same file
        // again.
        rm->RemoveRes(RES_INCLUDE, key.c_str());
        return false;
    }
    RScriptParser p(scriptName.c_str(), static_cast<const char*>(data), size);
    gx->Resource_ReleaseFile(data);
    // An included script's reports go with its includer's; only the outermost call flushes them.
    if (including) p.ShareReportsWith(*including);
    ++g_includeDepth;

    // Skips to the next block (or the end), which is read next.
    auto recover = [&p] {
        int t;
        do {
            t = p.NextToken();
        } while (!IsResourceKind(t) && t != TTEND);
        p.PutBack();
    };

    for (;;) {
        int t = p.NextToken();
        if (t == TTEND) break;
        if (t == RES_INCLUDE) {
            // The include's name is the token straight after the keyword; the result of Parse is
            // ignored, so a missing or repeated include is only reported.
            p.NextToken();
            std::string inc = p.TokenText();
            Parse(rm, &p, inc.c_str());
            continue;
        }
        if (!IsResourceKind(t)) {
            p.ReportError(".", "Unrecognized resource specificator ");
            recover();
            continue;
        }

        const int kind = t;
        p.NextToken();
        std::string resName = p.TokenText();
        // A second block with the same kind and name is refused and its body skipped; the first
        // block stays.
        if (rm->FindRes(kind, resName.c_str())) {
            p.ReportError(" of the same type already has been defined.", "Resource ");
            recover();
            continue;
        }
        std::unique_ptr<ResDesc> desc;
        // A based block starts as a clone of an earlier block of the same kind; an unknown base is
        // reported and the kind's defaults are used instead.
        if (p.NextToken() == TTBASED) {
            p.NextToken();
            ResDesc* base = rm->FindRes(kind, p.TokenText());
            if (base) desc = base->Clone();
            else p.ReportError(" is not defined.", "Base resource ");
            // This reads the token that should be "{", which is then checked just as it is for a
            // block without a base.
            p.NextToken();
        }
        if (!desc) desc = CreateResDesc(kind);
        desc->name = resName;
        if (p.TokenType() != TTOPENBLOCK) {
            // The description made so far is dropped when recover skips the block.
            p.ReportError(" found; '{' expected.", "Illegal resource syntax, ");
            recover();
            continue;
        }
        // Parse reads up to the block's "}"; the description is entered even when some of its
        // parameters were rejected.
        desc->Parse(&p);
        rm->AddRes(kind, std::move(desc));
    }
    --g_includeDepth;
    if (!including) p.FlushReports();
    return true;
}

// ---- Kinds made from one file ----

void RFileDesc::Parse(RScriptParser* p)
{
    ParseParameters(p, &resgroup, &filename);
}

// ---- Resource: a raw file ----

RResource::~RResource()
{
    // The object is released together with its description.
    Free();
}

uintptr_t RResource::Get(gxResourceLibrary*)
{
    // The buffer returned by Resource_ReadFile is the handle; its size is not kept.
    if (!handle && gx_) handle = reinterpret_cast<uintptr_t>(gx_->Resource_ReadFile(filename.c_str(), nullptr));
    return handle;
}

void RResource::Free()
{
    CloseHandle(gx_.get(), &handle, &GX::Resource_ReleaseFile);
}

std::unique_ptr<ResDesc> RResource::Clone() const
{
    return std::make_unique<RResource>(*this);
}

// ---- Texture ----

RTexture::~RTexture()
{
    Free();
}

uintptr_t RTexture::Get(gxResourceLibrary* rm)
{
    if (handle || !gx_) return handle;
    const gxTexture tex = gx_->Texture_FromFile(filename.c_str(), 0, mipmap);
    if (!tex) return 0;
    // The size is only known once the texture exists, at 4 bytes a pixel: e.g. 512 x 256 gives
    // 524288.
    const uint64_t made = uint64_t(gx_->Texture_Width(tex, false)) * uint64_t(gx_->Texture_Height(tex, false)) * 4;
    if (rm && !rm->FitsGroup(*this, "texture", made)) {
        // When the group has no room, the new texture is deleted and handle stays 0, so a later
        // Get tries again.
        gx_->Texture_Delete(tex);
        return 0;
    }
    handle = tex;
    bytes = made;
    return handle;
}

void RTexture::Free()
{
    CloseHandle(gx_.get(), &handle, &GX::Texture_Delete);
}

void RTexture::Parse(RScriptParser* p)
{
    ParseParameters(p, &resgroup, &filename, [&] {
        // Only mipmap is the texture's own parameter.
        if (p->TokenType() != TTPAR_MIPMAP) return false;
        mipmap = ReadBool(p);
        return true;
    });
}

std::unique_ptr<ResDesc> RTexture::Clone() const
{
    return std::make_unique<RTexture>(*this);
}

// ---- Sound, Music, Stream: the dormant sound layer ----

REffect::~REffect()
{
    Free();
}

uintptr_t REffect::Get(gxResourceLibrary*)
{
    if (!handle && gx_) handle = gx_->Sample_Open(filename.c_str(), 0);
    return handle;
}

void REffect::Free()
{
    CloseHandle(gx_.get(), &handle, &GX::Sample_Close);
}

std::unique_ptr<ResDesc> REffect::Clone() const
{
    return std::make_unique<REffect>(*this);
}

RMusic::~RMusic()
{
    Free();
}

uintptr_t RMusic::Get(gxResourceLibrary*)
{
    if (!handle && gx_) {
        handle = gx_->Tracker_Open(filename.c_str(), 0);
        // The gain is set once, from amplify, when the music opens; a failed open leaves handle 0.
        if (handle) gx_->Tracker_SetGain(gxMusic(handle), amplify);
    }
    return handle;
}

void RMusic::Free()
{
    CloseHandle(gx_.get(), &handle, &GX::Tracker_Close);
}

void RMusic::Parse(RScriptParser* p)
{
    ParseParameters(p, &resgroup, &filename, [&] {
        if (p->TokenType() != TTPAR_AMPLIFY) return false;
        amplify = ReadInt(p);
        return true;
    });
}

std::unique_ptr<ResDesc> RMusic::Clone() const
{
    return std::make_unique<RMusic>(*this);
}

RStream::~RStream()
{
    Free();
}

uintptr_t RStream::Get(gxResourceLibrary*)
{
    if (!handle && gx_) handle = gx_->Stream_Open(filename.c_str(), 0);
    return handle;
}

void RStream::Free()
{
    CloseHandle(gx_.get(), &handle, &GX::Stream_Close);
}

std::unique_ptr<ResDesc> RStream::Clone() const
{
    return std::make_unique<RStream>(*this);
}

// ---- Target ----

RTarget::~RTarget()
{
    Free();
}

uintptr_t RTarget::Get(gxResourceLibrary* rm)
{
    if (!handle && gx_) {
        // A size of zero or below is logged on every Get, because handle stays 0.
        if (width <= 0 || height <= 0) {
            gx_->System_WriteLog("Resource library: target '%s' has the size %d x %d; it is not created.", name.c_str(),
                                 width, height);
            return 0;
        }
        // 4 bytes a pixel, doubled with a depth buffer: 256 x 256 with zbuffer gives 524288.
        const uint64_t made = uint64_t(width) * uint64_t(height) * 4 * (zbuffer ? 2 : 1);
        if (rm && !rm->FitsGroup(*this, "target", made)) return 0;
        handle = gx_->Target_New(width, height, zbuffer);
        // bytes only counts a target that was actually created.
        bytes = handle ? made : 0;
        if (!handle)
            gx_->System_WriteLog("Resource library: target '%s' of %d x %d could not be created.", name.c_str(), width,
                                 height);
    }
    return handle;
}

void RTarget::Free()
{
    CloseHandle(gx_.get(), &handle, &GX::Target_Delete);
}

void RTarget::Parse(RScriptParser* p)
{
    // Targets have no file, so "filename" is reported as unsupported here.
    ParseParameters(p, &resgroup, nullptr, [&] {
        switch (p->TokenType()) {
        case TTPAR_SIZE:
            // "size" takes two values, width first and then height.
            width = ReadInt(p);
            height = ReadInt(p);
            return true;
        case TTPAR_ZBUFFER:
            zbuffer = ReadBool(p);
            return true;
        default:
            return false;
        }
    });
}

std::unique_ptr<ResDesc> RTarget::Clone() const
{
    return std::make_unique<RTarget>(*this);
}

// ---- Sprite ----

RSprite::~RSprite()
{
    Free();
}

void RSprite::Apply(gxSprite* spr) const
{
    spr->SetTint(color, -1);
    spr->SetZ(z, -1);
    spr->SetBlendMode(blend);
    spr->SetHotSpot(hotx, hoty);
    spr->SetFlip(bXFlip, bYFlip, false);
}

uintptr_t RSprite::Get(gxResourceLibrary* rm)
{
    if (!handle) {
        // With no library the texture is 0; the sprite is made with whatever FindTexture gives,
        // never refused.
        gxTexture tex = rm ? rm->FindTexture(texname.c_str(), resgroup) : 0;
        gxSprite* spr = new gxSprite(tex, tx, ty, w, h);
        Apply(spr);
        handle = reinterpret_cast<uintptr_t>(spr);
    }
    return handle;
}

void RSprite::Free()
{
    DeleteObject<gxSprite>(&handle);
}

bool RSprite::ParseSpriteParameter(RScriptParser* p)
{
    // Region and look parameters are tried first, then hotspot and flip.
    if (ParseRegionParameter(p, &texname, &tx, &ty, &w, &h) || ParseLookParameter(p, &blend, &color, &z)) return true;
    switch (p->TokenType()) {
    case TTPAR_HOTSPOT:
        hotx = ReadFloat(p);
        hoty = ReadFloat(p);
        return true;
    case TTPAR_FLIP:
        // flip takes two booleans, the x mirror first and then the y mirror.
        bXFlip = ReadBool(p);
        bYFlip = ReadBool(p);
        return true;
    default:
        return false;
    }
}

void RSprite::Parse(RScriptParser* p)
{
    ParseParameters(p, &resgroup, nullptr, [&] { return ParseSpriteParameter(p); });
}

std::unique_ptr<ResDesc> RSprite::Clone() const
{
    return std::make_unique<RSprite>(*this);
}

// ---- Animation ----

RAnimation::~RAnimation()
{
    Free();
}

uintptr_t RAnimation::Get(gxResourceLibrary* rm)
{
    if (!handle) {
        // Unlike a sprite, an animation is refused without a texture, and handle stays 0.
        gxTexture tex = rm ? rm->FindTexture(texname.c_str(), resgroup) : 0;
        if (!tex) {
            // Frames are laid out over the picture's size; without one there
            // is nothing to step through.
            if (gx_)
                gx_->System_WriteLog("Resource library: animation '%s' has no texture '%s'; it is not created.",
                                     name.c_str(), texname.c_str());
            return 0;
        }
        if (!FrameRectFits(tx, ty, w, h)) {
            // Frames are stepped in whole pixels; such a rectangle is damage.
            if (gx_)
                gx_->System_WriteLog("Resource library: animation '%s' has the frame rectangle %g, %g, %g, %g; it "
                                     "is not created.",
                                     name.c_str(), tx, ty, w, h);
            return 0;
        }
        gxAnimation* anim = new gxAnimation(tex, frames, fps, tx, ty, w, h);
        Apply(anim);
        // The mode bits go on after Apply has set the shared sprite settings.
        anim->SetMode(mode);
        handle = reinterpret_cast<uintptr_t>(anim);
    }
    return handle;
}

void RAnimation::Free()
{
    DeleteObject<gxAnimation>(&handle);
}

void RAnimation::Parse(RScriptParser* p)
{
    ParseParameters(p, &resgroup, nullptr, [&] {
        // Every sprite parameter is accepted first, then frames, fps and mode.
        if (ParseSpriteParameter(p)) return true;
        switch (p->TokenType()) {
        case TTPAR_FRAMES:
            frames = ReadInt(p);
            return true;
        case TTPAR_FPS:
            fps = ReadFloat(p);
            return true;
        case TTPAR_MODE:
            ParseAnimationMode(p, &mode);
            return true;
        default:
            return false;
        }
    });
}

std::unique_ptr<ResDesc> RAnimation::Clone() const
{
    return std::make_unique<RAnimation>(*this);
}

// ---- Font ----

RFont::~RFont()
{
    Free();
}

uintptr_t RFont::Get(gxResourceLibrary*)
{
    if (!handle) {
        // The font's settings are applied right after it is made; rm is not used, and bytes stays
        // 0 for fonts.
        gxFont* f = new gxFont(filename.c_str(), mipmap);
        f->SetTint(color);
        f->SetZ(z);
        f->SetBlendMode(blend);
        f->SetScale(scale);
        f->SetProportion(proportion);
        f->SetTracking(tracking);
        f->SetSpacing(spacing);
        f->SetRotation(rotation);
        handle = reinterpret_cast<uintptr_t>(f);
    }
    return handle;
}

void RFont::Free()
{
    DeleteObject<gxFont>(&handle);
}

void RFont::Parse(RScriptParser* p)
{
    ParseParameters(p, &resgroup, &filename, [&] {
        if (ParseLookParameter(p, &blend, &color, &z)) return true;
        switch (p->TokenType()) {
        case TTPAR_MIPMAP:
            mipmap = ReadBool(p);
            return true;
        case TTPAR_SCALE:
            scale = ReadFloat(p);
            return true;
        case TTPAR_PROPORTION:
            proportion = ReadFloat(p);
            return true;
        case TTPAR_ROTATION:
            rotation = ReadFloat(p);
            return true;
        case TTPAR_TRACKING:
            tracking = ReadFloat(p);
            return true;
        case TTPAR_SPACING:
            spacing = ReadFloat(p);
            return true;
        default:
            return false;
        }
    });
}

std::unique_ptr<ResDesc> RFont::Clone() const
{
    return std::make_unique<RFont>(*this);
}

// ---- Particle ----

RParticle::~RParticle()
{
    Free();
}

uintptr_t RParticle::Get(gxResourceLibrary* rm)
{
    if (!handle) {
        // Without a library, the emitter gets a null sprite.
        gxSprite* spr = rm ? rm->FindSprite(spritename.c_str()) : nullptr;
        handle = reinterpret_cast<uintptr_t>(new gxEmitter(filename.c_str(), spr));
    }
    return handle;
}

void RParticle::Free()
{
    DeleteObject<gxEmitter>(&handle);
}

void RParticle::Parse(RScriptParser* p)
{
    ParseParameters(p, &resgroup, &filename, [&] {
        if (p->TokenType() != TTPAR_SPRITE) return false;
        spritename = ReadText(p);
        return true;
    });
}

std::unique_ptr<ResDesc> RParticle::Clone() const
{
    return std::make_unique<RParticle>(*this);
}

// ---- Distortion ----

RDistort::~RDistort()
{
    Free();
}

uintptr_t RDistort::Get(gxResourceLibrary* rm)
{
    if (!handle) {
        // e.g. 1 column or 1025 rows is refused, while 2 x 2 and 1024 x 1024 are accepted.
        if (cols < 2 || rows < 2 || cols > kMaxMeshSide || rows > kMaxMeshSide) {
            // A grid needs two nodes each way to have a cell (and its cell
            // size divides by one less than each).
            if (gx_)
                gx_->System_WriteLog(
                    "Resource library: distortion mesh '%s' has %d x %d nodes (2 to 1024 each way); it is not created.",
                    name.c_str(), cols, rows);
            return 0;
        }
        gxTexture tex = rm ? rm->FindTexture(texname.c_str(), resgroup) : 0;
        gxWarpMesh* mesh = new gxWarpMesh(cols, rows);
        mesh->SetTexture(tex);
        mesh->SetTextureRect(tx, ty, w, h);
        mesh->SetBlendMode(blend);
        // Every node gets the same colour and depth: cols times rows calls, e.g. 12 for 4 x 3.
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                mesh->SetNodeColour(c, r, color);
                mesh->SetNodeZ(c, r, z);
            }
        handle = reinterpret_cast<uintptr_t>(mesh);
    }
    return handle;
}

void RDistort::Free()
{
    DeleteObject<gxWarpMesh>(&handle);
}

void RDistort::Parse(RScriptParser* p)
{
    ParseParameters(p, &resgroup, nullptr, [&] {
        if (ParseRegionParameter(p, &texname, &tx, &ty, &w, &h) || ParseLookParameter(p, &blend, &color, &z))
            return true;
        // "mesh" takes two values, columns first and then rows.
        if (p->TokenType() != TTPAR_MESH) return false;
        cols = ReadInt(p);
        rows = ReadInt(p);
        return true;
    });
}

std::unique_ptr<ResDesc> RDistort::Clone() const
{
    return std::make_unique<RDistort>(*this);
}

// ---- StringTable ----

RStringTable::~RStringTable()
{
    Free();
}

uintptr_t RStringTable::Get(gxResourceLibrary*)
{
    // The table is made from the file on the first Get; it has no parameters of its own.
    if (!handle) handle = reinterpret_cast<uintptr_t>(new gxTextTable(filename.c_str()));
    return handle;
}

void RStringTable::Free()
{
    DeleteObject<gxTextTable>(&handle);
}

std::unique_ptr<ResDesc> RStringTable::Clone() const
{
    return std::make_unique<RStringTable>(*this);
}

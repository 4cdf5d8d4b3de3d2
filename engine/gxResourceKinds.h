// Resource descriptions: one class per kind of block in the resource script.
// A description keeps the block's settings and creates its object on the
// first Get; the object belongs to the description until Free.
#pragma once

#include "GX.h"

#include <cstdint>
#include <memory>
#include <string>

class gxResourceLibrary;
class RScriptParser;
class gxSprite;
class gxAnimation;
class gxFont;
class gxEmitter;
class gxWarpMesh;
class gxTextTable;

class ResDesc {
public:
    std::string name;
    int resgroup = 0;     // 0 = none
    uintptr_t handle = 0; // the created object or engine handle; 0 until Get
    uint64_t bytes = 0;   // what the object takes on the graphics device, once made

    ResDesc();
    // A copy takes its own engine reference and no handle.
    ResDesc(const ResDesc& o);
    ResDesc& operator=(const ResDesc&) = delete;
    virtual ~ResDesc();

    // Creates the object when there is none yet; 0 when it cannot be made.
    virtual uintptr_t Get(gxResourceLibrary* rm) = 0;
    // Releases the object; the description stays.
    virtual void Free() = 0;
    // Reads the block's parameters up to its "}".
    virtual void Parse(RScriptParser* p) = 0;
    // A copy of every setting (a base for a new description).
    virtual std::unique_ptr<ResDesc> Clone() const = 0;

protected:
    gxEngineRef gx_;
};

// A script being read (exists only while the library reads its script).
class RScript : public ResDesc {
public:
    uintptr_t Get(gxResourceLibrary*) override { return 0; }
    void Free() override {}
    void Parse(RScriptParser*) override {}
    std::unique_ptr<ResDesc> Clone() const override { return std::make_unique<RScript>(*this); }

    // Enters every block of the script, and of the scripts it includes, into
    // the library. including is the parser of the including script, or null.
    // False when the script could not be read (or was refused as a repeat).
    // A script is known by its file, whatever the spelling of its name;
    // includes nest at most kMaxIncludeDepth deep.
    static bool Parse(gxResourceLibrary* rm, RScriptParser* including, const char* name);
    static constexpr int kMaxIncludeDepth = 16;
};

// A kind made from one file; "filename" and "resgroup" are all a plain one reads.
class RFileDesc : public ResDesc {
public:
    std::string filename;
    void Parse(RScriptParser* p) override;
};

class RResource : public RFileDesc {
public:
    ~RResource() override;
    uintptr_t Get(gxResourceLibrary* rm) override;
    void Free() override;
    std::unique_ptr<ResDesc> Clone() const override;
};

class RTexture : public RFileDesc {
public:
    bool mipmap = false;
    ~RTexture() override;
    uintptr_t Get(gxResourceLibrary* rm) override;
    void Free() override;
    void Parse(RScriptParser* p) override;
    std::unique_ptr<ResDesc> Clone() const override;
};

class REffect : public RFileDesc {
public:
    ~REffect() override;
    uintptr_t Get(gxResourceLibrary* rm) override;
    void Free() override;
    std::unique_ptr<ResDesc> Clone() const override;
};

class RMusic : public RFileDesc {
public:
    int amplify = 50;
    ~RMusic() override;
    uintptr_t Get(gxResourceLibrary* rm) override;
    void Free() override;
    void Parse(RScriptParser* p) override;
    std::unique_ptr<ResDesc> Clone() const override;
};

class RStream : public RFileDesc {
public:
    ~RStream() override;
    uintptr_t Get(gxResourceLibrary* rm) override;
    void Free() override;
    std::unique_ptr<ResDesc> Clone() const override;
};

class RTarget : public ResDesc {
public:
    int width = 256, height = 256;
    bool zbuffer = false;
    ~RTarget() override;
    uintptr_t Get(gxResourceLibrary* rm) override;
    void Free() override;
    void Parse(RScriptParser* p) override;
    std::unique_ptr<ResDesc> Clone() const override;
};

class RSprite : public ResDesc {
public:
    std::string texname;
    float tx = 0, ty = 0, w = 0, h = 0;
    float hotx = 0, hoty = 0;
    int blend = BLEND_DEFAULT;
    uint32_t color = 0xFFFFFFFF;
    float z = 0.5f;
    bool bXFlip = false, bYFlip = false;

    ~RSprite() override;
    uintptr_t Get(gxResourceLibrary* rm) override;
    void Free() override;
    void Parse(RScriptParser* p) override;
    std::unique_ptr<ResDesc> Clone() const override;

protected:
    // Reads one of the sprite's own parameters (the current token); false when it is not one.
    bool ParseSpriteParameter(RScriptParser* p);
    // Colour, depth, blend mode, hot spot and mirroring onto a new sprite.
    void Apply(gxSprite* spr) const;
};

class RAnimation : public RSprite {
public:
    int frames = 1;
    float fps = 12.0f;
    int mode = 4; // forwards, looping

    ~RAnimation() override;
    uintptr_t Get(gxResourceLibrary* rm) override;
    void Free() override;
    void Parse(RScriptParser* p) override;
    std::unique_ptr<ResDesc> Clone() const override;
};

class RFont : public RFileDesc {
public:
    bool mipmap = false;
    int blend = BLEND_DEFAULT;
    uint32_t color = 0xFFFFFFFF;
    float z = 0.5f;
    float scale = 1.0f, proportion = 1.0f, tracking = 0, spacing = 1.0f, rotation = 0;

    ~RFont() override;
    uintptr_t Get(gxResourceLibrary* rm) override;
    void Free() override;
    void Parse(RScriptParser* p) override;
    std::unique_ptr<ResDesc> Clone() const override;
};

class RParticle : public RFileDesc {
public:
    std::string spritename;

    ~RParticle() override;
    uintptr_t Get(gxResourceLibrary* rm) override;
    void Free() override;
    void Parse(RScriptParser* p) override;
    std::unique_ptr<ResDesc> Clone() const override;
};

class RDistort : public ResDesc {
public:
    std::string texname;
    float tx = 0, ty = 0, w = 0, h = 0;
    int cols = 2, rows = 2;
    int blend = BLEND_DEFAULT;
    uint32_t color = 0xFFFFFFFF;
    float z = 0.5f;

    ~RDistort() override;
    uintptr_t Get(gxResourceLibrary* rm) override;
    void Free() override;
    void Parse(RScriptParser* p) override;
    std::unique_ptr<ResDesc> Clone() const override;
};

class RStringTable : public RFileDesc {
public:
    ~RStringTable() override;
    uintptr_t Get(gxResourceLibrary* rm) override;
    void Free() override;
    std::unique_ptr<ResDesc> Clone() const override;
};

// A new description of a kind (RES_RESOURCE .. RES_STRTABLE) with its defaults.
std::unique_ptr<ResDesc> CreateResDesc(int kind);

// Block parsing helpers shared by the kinds.
// Reads the next parameter token: false at the block's "}" (or, with a log
// line, when the "}" is missing). With skipUnsupported the current token is
// reported as unsupported and skipped with its values; the loop then goes on.
bool NextParameter(RScriptParser* p, bool skipUnsupported = false);
// Changes blend bits by the "= value, value ..." that follows.
void ParseBlendMode(RScriptParser* p, int* blend);
// Changes animation mode bits likewise.
void ParseAnimationMode(RScriptParser* p, int* mode);

// The resources named by a resource script, held as typed descriptions whose
// objects are created on first request and shared by every caller. Callers
// never delete what they get; FreeAll or the library's destruction does.
#pragma once

#include "GX.h"
#include "gxResourceKinds.h"
#include "gxResourceScript.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class gxResourceLibrary {
public:
    explicit gxResourceLibrary(const char* scriptname = nullptr);
    ~gxResourceLibrary();
    gxResourceLibrary(const gxResourceLibrary&) = delete;
    gxResourceLibrary& operator=(const gxResourceLibrary&) = delete;

    // Deletes every description, then reads the new script.
    void ChangeScript(const char* scriptname = nullptr);
    // Whether the last script named could be read.
    bool ScriptRead() const { return scriptRead_; }
    // Creates the objects of a group (0 = all); false at the first that
    // cannot be made (the rest are left for later requests).
    bool LoadAll(int group = 0);
    // Releases the objects of a group (0 = all); the descriptions stay.
    void FreeAll(int group = 0);

    // What the pictures and render targets of one group (1 and up) may take
    // together, in megabytes, unless SYSTEM/ResourceGroupMB says otherwise.
    static constexpr int kDefaultGroupMB = 512;
    // Whether a block's object of that many bytes fits its group's budget;
    // logs a row naming the block when it does not.
    bool FitsGroup(const ResDesc& block, const char* kind, uint64_t bytes);

    // A name without a description is loaded as a file and entered under
    // that name in the group.
    gxTexture FindTexture(const char* name, int group = 0);
    void* FindFile(const char* name, int group = 0);
    gxEffect FindEffect(const char* name, int group = 0);
    gxMusic FindMusic(const char* name, int group = 0);
    gxStream FindStream(const char* name, int group = 0);
    gxTextTable* FindStringTable(const char* name, int group = 0);
    // Null (0) when the script describes no such resource.
    gxSprite* FindSprite(const char* name);
    gxAnimation* FindAnimation(const char* name);
    gxFont* FindFont(const char* name);
    gxTarget FindTarget(const char* name);
    gxEmitter* FindParticleSystem(const char* name);
    gxWarpMesh* FindDistortionMesh(const char* name);

    // The description of a kind (RES_INCLUDE .. RES_STRTABLE) and name, or null.
    ResDesc* FindRes(int kind, const char* name) const;
    // Enters a description; the library owns it from now on.
    ResDesc* AddRes(int kind, std::unique_ptr<ResDesc> desc);
    // Deletes one description (after freeing its object).
    void RemoveRes(int kind, const char* name);
    // Number of descriptions of a kind.
    size_t GetCount(int kind) const;

private:
    uint64_t GroupBytes(int group) const;

    void Clear();
    void ReadScript(const char* scriptname);
    uintptr_t GetRes(int kind, const char* name);

    gxEngineRef gx_;
    bool scriptRead_ = false;
    // Per kind, in the order written; the newest is asked first.
    uint64_t groupBudget_ = 0; // bytes; read from the settings on first use
    std::vector<std::unique_ptr<ResDesc>> lists_[RES_KINDS];
    std::unordered_map<std::string, ResDesc*> index_[RES_KINDS];
};

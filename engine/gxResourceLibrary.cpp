/*
 * Keeps a script's resources as descriptions, with one owning list and one name index per kind at
 * slot kind - RES_FIRST, filled by RScript::Parse or by the Find methods. Objects are made on
 * demand through each description's Get and released by its Free, so a lookup creates a resource
 * the first time it is asked for. LoadAll and FreeAll walk the kinds in kLoadOrder and each list
 * from newest to oldest, filtered by group. FitsGroup caps the bytes of textures and targets per
 * group against a budget read once from the engine settings.
 */
#include "gxResourceLibrary.h"

#include "gxEmitter.h"
#include "gxTextTable.h"

#include <algorithm>
#include <unordered_set>

namespace {

// The order groups are created and freed in: what others are made from
// comes first.
const int kLoadOrder[] = {RES_RESOURCE, RES_TEXTURE,   RES_EFFECT, RES_MUSIC,    RES_STREAM,  RES_TARGET,
                          RES_SPRITE,   RES_ANIMATION, RES_FONT,   RES_PARTICLE, RES_DISTORT, RES_STRTABLE};

int Slot(int kind)
{
    // Maps a kind to its array index, so RES_TEXTURE (13) gives 13 - 11 = 2. Each call here passes
    // a kind already known to be valid, since an out-of-range kind would index past the arrays.
    return kind - RES_FIRST;
}
bool ValidKind(int kind)
{
    return kind >= RES_FIRST && kind <= RES_LAST;
}

} // namespace

gxResourceLibrary::gxResourceLibrary(const char* scriptname)
{
    ReadScript(scriptname);
}

gxResourceLibrary::~gxResourceLibrary()
{
    Clear();
}

void gxResourceLibrary::ReadScript(const char* scriptname)
{
    // Reset first, so a null name and a failed parse both leave ScriptRead() false.
    scriptRead_ = false;
    if (!scriptname) return;
    scriptRead_ = RScript::Parse(this, nullptr, scriptname);
    // The script records only guard one reading against repeats.
    lists_[Slot(RES_INCLUDE)].clear();
    index_[Slot(RES_INCLUDE)].clear();
}

void gxResourceLibrary::Clear()
{
    // Every object is freed before any description is destroyed. The second pass then empties
    // index and list together, so no index entry outlives its description.
    for (int k = 0; k < RES_KINDS; ++k) {
        for (auto& d : lists_[k]) d->Free();
    }
    for (int k = 0; k < RES_KINDS; ++k) {
        index_[k].clear();
        lists_[k].clear();
    }
}

void gxResourceLibrary::ChangeScript(const char* scriptname)
{
    Clear();
    ReadScript(scriptname);
}

ResDesc* gxResourceLibrary::FindRes(int kind, const char* name) const
{
    if (!ValidKind(kind) || !name) return nullptr;
    auto it = index_[Slot(kind)].find(name);
    return it == index_[Slot(kind)].end() ? nullptr : it->second;
}

ResDesc* gxResourceLibrary::AddRes(int kind, std::unique_ptr<ResDesc> desc)
{
    if (!ValidKind(kind) || !desc) return nullptr;
    ResDesc* d = desc.get();
    // The list takes ownership first, and d stays valid because moving the unique_ptr does not
    // move the object. A second description under an existing name replaces the index entry, while
    // the earlier one stays in the list: GetCount still counts it, and LoadAll and FreeAll still
    // load and free it.
    lists_[Slot(kind)].push_back(std::move(desc));
    index_[Slot(kind)][d->name] = d;
    return d;
}

void gxResourceLibrary::RemoveRes(int kind, const char* name)
{
    ResDesc* d = FindRes(kind, name);
    if (!d) return;
    // The key is erased while d->name is still alive, because list.erase below destroys the
    // description. The find always succeeds, since AddRes puts every indexed description into the
    // list as well.
    index_[Slot(kind)].erase(d->name);
    auto& list = lists_[Slot(kind)];
    auto it = std::find_if(list.begin(), list.end(), [d](const std::unique_ptr<ResDesc>& p) { return p.get() == d; });
    d->Free();
    list.erase(it);
}

size_t gxResourceLibrary::GetCount(int kind) const
{
    return ValidKind(kind) ? lists_[Slot(kind)].size() : 0;
}

bool gxResourceLibrary::LoadAll(int group)
{
    for (int kind : kLoadOrder) {
        auto& list = lists_[Slot(kind)];
        // Newest first; creating a sprite may enter a texture, never a sprite.
        for (size_t i = list.size(); i-- > 0;) {
            ResDesc* d = list[i].get();
            // Group 0 takes every description; any other group takes only those whose resgroup
            // matches. The first Get that fails ends the whole walk, so later kinds in kLoadOrder
            // are not attempted.
            if (group && d->resgroup != group) continue;
            if (!d->Get(this)) return false;
        }
    }
    return true;
}

void gxResourceLibrary::FreeAll(int group)
{
    std::unordered_set<uintptr_t> sprites;
    for (int kind : kLoadOrder) {
        auto& list = lists_[Slot(kind)];
        for (size_t i = list.size(); i-- > 0;) {
            ResDesc* d = list[i].get();
            if (group && d->resgroup != group) continue;
            // The handle is recorded before Free, so the set keeps the addresses the freed sprites
            // had for the emitter check below.
            if (kind == RES_SPRITE && d->handle) sprites.insert(d->handle);
            d->Free();
        }
    }
    // Emitters of other groups borrowed those sprites: they draw nothing now
    // rather than draw with a deleted one.
    if (sprites.empty()) return;
    // Every loaded emitter is checked, whatever group it belongs to.
    for (auto& d : lists_[Slot(RES_PARTICLE)]) {
        if (!d->handle) continue;
        gxEmitterSettings& s = reinterpret_cast<gxEmitter*>(d->handle)->GetSettings();
        if (sprites.count(reinterpret_cast<uintptr_t>(s.sprite))) s.sprite = nullptr;
    }
}

uint64_t gxResourceLibrary::GroupBytes(int group) const
{
    uint64_t sum = 0;
    // Only textures and render targets count, and only while their object exists (non-zero
    // handle). bytes is the size each description holds.
    for (int kind : {RES_TEXTURE, RES_TARGET})
        for (const auto& d : lists_[Slot(kind)])
            if (d && d->resgroup == group && d->handle) sum += d->bytes;
    return sum;
}

bool gxResourceLibrary::FitsGroup(const ResDesc& block, const char* kind, uint64_t bytes)
{
    // Group 0, negative groups and a library without an engine have no budget.
    if (block.resgroup <= 0 || !gx_) return true;
    if (!groupBudget_) {
        int mb = gx_->Settings_ReadInt("SYSTEM", "ResourceGroupMB", kDefaultGroupMB);
        // The budget is read once and cached. A missing or non-positive setting falls back to
        // kDefaultGroupMB, and 512 << 20 gives 536870912 bytes.
        groupBudget_ = uint64_t(mb > 0 ? mb : kDefaultGroupMB) << 20;
    }
    const uint64_t used = GroupBytes(block.resgroup);
    // The remaining room is clamped at zero, so a group that is already over budget cannot wrap
    // the unsigned subtraction. With a 512 MiB budget and 500 MiB in use, 12 MiB remain: an 8 MiB
    // texture fits and a 16 MiB one is refused.
    if (bytes <= groupBudget_ - std::min(used, groupBudget_)) return true;
    // Sizes are shifted down to whole MiB for the log, so anything under 1 MiB prints as 0.
    gx_->System_WriteLog("Resource library: %s '%s' (%llu MiB) is refused: group %d would take more than its budget of "
                         "%llu MiB (SYSTEM/ResourceGroupMB); %llu MiB are in use",
                         kind, block.name.c_str(), static_cast<unsigned long long>(bytes >> 20), block.resgroup,
                         static_cast<unsigned long long>(groupBudget_ >> 20),
                         static_cast<unsigned long long>(used >> 20));
    return false;
}

uintptr_t gxResourceLibrary::GetRes(int kind, const char* name)
{
    ResDesc* d = FindRes(kind, name);
    // Get creates the object on first request. A name without a description gives 0 and loads
    // nothing.
    return d ? d->Get(this) : 0;
}

gxTexture gxResourceLibrary::FindTexture(const char* name, int group)
{
    if (!name || !gx_) return 0;
    if (ResDesc* d = FindRes(RES_TEXTURE, name)) return gxTexture(d->Get(this));
    // With no description, the name is read as a file path. A failed load enters nothing, so a
    // later call tries the file again.
    gxTexture tex = gx_->Texture_FromFile(name, 0, false);
    if (!tex) return 0;
    auto d = std::make_unique<RTexture>();
    d->name = name;
    d->filename = name;
    d->resgroup = group;
    d->handle = tex;
    // The new description already holds the handle, and the name serves as both its key and its
    // filename, so later requests by this name find it.
    AddRes(RES_TEXTURE, std::move(d));
    return tex;
}

void* gxResourceLibrary::FindFile(const char* name, int group)
{
    if (!name || !gx_) return nullptr;
    if (ResDesc* d = FindRes(RES_RESOURCE, name)) return reinterpret_cast<void*>(d->Get(this));
    // Follows the same path as FindTexture: the data read becomes the handle of a new RResource in
    // the given group.
    void* data = gx_->Resource_ReadFile(name, nullptr);
    if (!data) return nullptr;
    auto d = std::make_unique<RResource>();
    d->name = name;
    d->filename = name;
    d->resgroup = group;
    d->handle = reinterpret_cast<uintptr_t>(data);
    AddRes(RES_RESOURCE, std::move(d));
    return data;
}

gxEffect gxResourceLibrary::FindEffect(const char* name, int group)
{
    if (!name || !gx_) return 0;
    if (ResDesc* d = FindRes(RES_EFFECT, name)) return gxEffect(d->Get(this));
    gxEffect eff = gx_->Sample_Open(name, 0);
    if (!eff) return 0;
    auto d = std::make_unique<REffect>();
    d->name = name;
    d->filename = name;
    d->resgroup = group;
    d->handle = eff;
    AddRes(RES_EFFECT, std::move(d));
    return eff;
}

gxMusic gxResourceLibrary::FindMusic(const char* name, int group)
{
    if (!name || !gx_) return 0;
    if (ResDesc* d = FindRes(RES_MUSIC, name)) return gxMusic(d->Get(this));
    gxMusic mus = gx_->Tracker_Open(name, 0);
    if (!mus) return 0;
    auto d = std::make_unique<RMusic>();
    d->name = name;
    d->filename = name;
    d->resgroup = group;
    d->handle = mus;
    AddRes(RES_MUSIC, std::move(d));
    return mus;
}

gxStream gxResourceLibrary::FindStream(const char* name, int group)
{
    if (!name || !gx_) return 0;
    if (ResDesc* d = FindRes(RES_STREAM, name)) return gxStream(d->Get(this));
    gxStream str = gx_->Stream_Open(name, 0);
    if (!str) return 0;
    auto d = std::make_unique<RStream>();
    d->name = name;
    d->filename = name;
    d->resgroup = group;
    d->handle = str;
    AddRes(RES_STREAM, std::move(d));
    return str;
}

gxTextTable* gxResourceLibrary::FindStringTable(const char* name, int group)
{
    if (!name) return nullptr;
    if (ResDesc* d = FindRes(RES_STRTABLE, name)) return reinterpret_cast<gxTextTable*>(d->Get(this));
    auto d = std::make_unique<RStringTable>();
    d->name = name;
    d->filename = name;
    d->resgroup = group;
    // This finder needs no engine. A table is always created and entered under the name.
    gxTextTable* table = new gxTextTable(name);
    d->handle = reinterpret_cast<uintptr_t>(table);
    AddRes(RES_STRTABLE, std::move(d));
    return table;
}

gxSprite* gxResourceLibrary::FindSprite(const char* name)
{
    return reinterpret_cast<gxSprite*>(GetRes(RES_SPRITE, name));
}

gxAnimation* gxResourceLibrary::FindAnimation(const char* name)
{
    return reinterpret_cast<gxAnimation*>(GetRes(RES_ANIMATION, name));
}

gxFont* gxResourceLibrary::FindFont(const char* name)
{
    return reinterpret_cast<gxFont*>(GetRes(RES_FONT, name));
}

gxTarget gxResourceLibrary::FindTarget(const char* name)
{
    return gxTarget(GetRes(RES_TARGET, name));
}

gxEmitter* gxResourceLibrary::FindParticleSystem(const char* name)
{
    return reinterpret_cast<gxEmitter*>(GetRes(RES_PARTICLE, name));
}

gxWarpMesh* gxResourceLibrary::FindDistortionMesh(const char* name)
{
    return reinterpret_cast<gxWarpMesh*>(GetRes(RES_DISTORT, name));
}

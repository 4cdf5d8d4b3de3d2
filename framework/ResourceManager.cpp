/*
 * Implements the texture and font cache behind the counted handles: a handle constructor asks
 * AcquireTexture or AcquireFont for a holder and adds its own reference, and the last texture
 * handle's release comes back to ReleaseTexture, which drops the map entry, deletes the engine
 * texture and then the holder. FreeValues empties every holder's value but keeps the holders, so
 * handles survive an engine shutdown and the next Acquire refills the same holder. Font holders
 * carry an extra reference owned by the cache.
 */
#include "framework/ResourceManager.h"

#include "engine/GX.h"
#include "engine/gxFont.h"
#include "framework/HtmlLog.h"
#include "framework/SystemFontData.h"
#include "framework/TextureLoad.h"

namespace KelmFramework {

namespace {

const char kSystemFontName[] = "SystemFont";

// Read by the static ReleaseEngineResources, so it does nothing before the cache is made or after
// its destructor ran.
CResourceManager* g_cache = nullptr; // set while the cache exists

} // namespace

CResourceManager& CResourceManager::Instance()
{
    static CResourceManager cache;
    return cache;
}

CResourceManager::CResourceManager()
{
    g_cache = this;
    MakeSystemFont();
}

CResourceManager::~CResourceManager()
{
    Clear();
    g_cache = nullptr;
}

void CResourceManager::MakeSystemFont()
{
    gxTexture tex = 0;
    {
        gxEngineRef engine;
        if (engine)
            tex = engine->Texture_FromFile(reinterpret_cast<const char*>(kSystemFontPng), kSystemFontPngSize, false);
    }
    // The font owns the texture from here on and deletes it with itself.
    gxFont* font = gxFont::gxFontFromMemory(tex, kSystemFontDescription, kSystemFontDescriptionSize);
    // On a remake after FreeValues the existing holder receives the new font, so handles taken
    // earlier see it.
    auto it = m_fonts.find(kSystemFontName);
    if (it != m_fonts.end()) {
        it->second->SetValue(font);
        return;
    }
    FontHolder* holder = new FontHolder(font);
    holder->IncRef(); // the cache's own reference: fonts stay
    m_fonts[kSystemFontName] = holder;
}

CResourceManager::TextureHolder* CResourceManager::AcquireTexture(const std::string& name)
{
    auto it = m_textures.find(name);
    // A holder whose value is 0 was emptied by FreeValues; it falls through and is reloaded into
    // the same holder.
    if (it != m_textures.end() && it->second->GetValue() != 0) return it->second;

    gxTexture tex;
    try {
        tex = TextureLoad(name, std::string());
    } catch (const TextureNameError&) {
        HtmlLog::Instance().Info("Texture not found (1):" + name);
        throw;
    }
    if (!tex) {
        // Not remembered as failed: a later request tries again.
        HtmlLog::Instance().Info("Texture not found (2):" + name);
        return nullptr;
    }
    if (it != m_textures.end()) {
        // A holder whose texture went with the engine: load into it again.
        it->second->SetValue(tex);
        return it->second;
    }
    TextureHolder* holder = new TextureHolder(tex);
    m_textures[name] = holder;
    return holder;
}

CResourceManager::FontHolder* CResourceManager::AcquireFont(const std::string& name)
{
    auto it = m_fonts.find(name);
    if (it != m_fonts.end() && it->second->GetValue()) return it->second;
    // The built-in font is rebuilt from the program's own data, not loaded by name; MakeSystemFont
    // leaves its holder in the map.
    if (name == kSystemFontName) {
        MakeSystemFont();
        return m_fonts[kSystemFontName];
    }
    gxFont* font = new gxFont(name.c_str());
    if (it != m_fonts.end()) {
        it->second->SetValue(font);
        return it->second;
    }
    FontHolder* holder = new FontHolder(font);
    holder->IncRef(); // the cache's own reference: fonts stay
    m_fonts[name] = holder;
    return holder;
}

void CResourceManager::ReleaseTexture(CResourceManager* manager, TextureHolder* holder)
{
    if (!holder) return;
    // With a null manager only the holder and its texture are freed; the map is searched by value
    // because it is keyed by name.
    if (manager) {
        for (auto it = manager->m_textures.begin(); it != manager->m_textures.end(); ++it) {
            if (it->second == holder) {
                manager->m_textures.erase(it);
                break;
            }
        }
    }
    // A holder emptied by FreeValues holds 0, so no engine call is made for it.
    if (gxTexture tex = gxTexture(holder->GetValue())) {
        gxEngineRef engine;
        if (engine) engine->Texture_Delete(tex);
    }
    delete holder;
}

void CResourceManager::ReleaseFont(CResourceManager*, FontHolder*)
{
    // Fonts stay for the whole run; the cache's own reference keeps them.
}

void CResourceManager::FreeValues()
{
    bool anyTexture = false;
    // The engine reference is taken only when at least one holder still holds a texture.
    for (auto& entry : m_textures) anyTexture = anyTexture || entry.second->GetValue() != 0;
    if (anyTexture) {
        gxEngineRef engine;
        for (auto& entry : m_textures) {
            if (engine && entry.second->GetValue()) engine->Texture_Delete(gxTexture(entry.second->GetValue()));
            entry.second->SetValue(0);
        }
    }
    for (auto& entry : m_fonts) {
        delete entry.second->GetValue();
        entry.second->SetValue(nullptr);
    }
}

void CResourceManager::ReleaseEngineResources()
{
    if (g_cache) g_cache->FreeValues();
}

void CResourceManager::Clear()
{
    FreeValues();
    // Values go first so engine textures and fonts are freed before the holders that name them.
    for (auto& entry : m_textures) delete entry.second;
    for (auto& entry : m_fonts) delete entry.second;
    m_textures.clear();
    m_fonts.clear();
}

template <>
CValueHolderPointer<unsigned long, CResourceManager>::CValueHolderPointer(CResourceManager* manager,
                                                                          const std::string& name)
    : m_manager(manager), m_release(&CResourceManager::ReleaseTexture)
{
    // A null manager leaves an empty handle with no release function target.
    if (!manager) return;
    m_holder = manager->AcquireTexture(name);
    // AcquireTexture returns null when the engine cannot load the file; the handle then stays
    // empty.
    if (m_holder) m_holder->IncRef();
}

template <>
CValueHolderPointer<gxFont*, CResourceManager>::CValueHolderPointer(CResourceManager* manager, const std::string& name)
    : m_manager(manager), m_release(&CResourceManager::ReleaseFont)
{
    if (!manager) return;
    m_holder = manager->AcquireFont(name);
    if (m_holder) m_holder->IncRef();
}

} // namespace KelmFramework

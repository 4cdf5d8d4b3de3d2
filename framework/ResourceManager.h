// The process-wide cache of textures and fonts by name. Callers hold counted
// handles: a texture is loaded once (through TextureLoad), shared by every
// handle of its name and deleted with the last one; fonts are loaded once and
// stay. The built-in font "SystemFont" is always there, made from data the
// program carries, so text can be drawn without any data files.
#pragma once

#include "framework/RefCounter.h"

#include <map>
#include <string>

class gxFont;

namespace KelmFramework {

// A counted value of the cache. The holder never frees its value; the cache
// does.
template <class T>
class CValueHolder : public CRefCounter {
public:
    explicit CValueHolder(T value = T()) : m_value(value) {}
    T GetValue() const { return m_value; }
    void SetValue(T value) { m_value = value; }

private:
    T m_value;
};

// A counted handle to a cached value. Copies share the value; when the last
// handle of a holder goes, the manager's release function decides what
// happens to it (or the holder is simply deleted when there is none).
template <class T, class M>
class CValueHolderPointer {
public:
    using Holder = CValueHolder<T>;
    using ReleaseFunction = void (*)(M* manager, Holder* holder);

    CValueHolderPointer() = default;
    // Looks the name up in the cache, loading it on a miss. Defined for the
    // texture and the font forms only.
    CValueHolderPointer(M* manager, const std::string& name);
    CValueHolderPointer(const CValueHolderPointer& o)
        : m_holder(o.m_holder), m_manager(o.m_manager), m_release(o.m_release)
    {
        if (m_holder) m_holder->IncRef();
    }
    CValueHolderPointer& operator=(const CValueHolderPointer& o)
    {
        if (this != &o) {
            if (o.m_holder) o.m_holder->IncRef();
            Reset();
            m_holder = o.m_holder;
            m_manager = o.m_manager;
            m_release = o.m_release;
        }
        return *this;
    }
    virtual ~CValueHolderPointer() { Reset(); }

    void Reset()
    {
        Holder* h = m_holder;
        m_holder = nullptr;
        if (!h) return;
        h->DecRef();
        if (h->GetRefCount() > 0) return;
        if (m_manager && m_release) m_release(m_manager, h);
        else delete h;
    }

    // The held value; the empty value for an empty handle.
    // The analyzer does not follow the holder's count through copies.
    T Get() const { return m_holder ? m_holder->GetValue() : T(); } // NOLINT(clang-analyzer-cplusplus.NewDelete)
    bool IsEmpty() const { return m_holder == nullptr; }
    explicit operator bool() const { return m_holder != nullptr; }
    Holder* GetHolder() const { return m_holder; }

private:
    Holder* m_holder = nullptr;
    M* m_manager = nullptr;
    ReleaseFunction m_release = nullptr;
};

class CResourceManager;
using CTextureHandle = CValueHolderPointer<unsigned long, CResourceManager>;
using CFontHandle = CValueHolderPointer<gxFont*, CResourceManager>;

class CResourceManager {
public:
    using TextureHolder = CValueHolder<unsigned long>;
    using FontHolder = CValueHolder<gxFont*>;

    // The cache, made on the first call; it lives until the program ends.
    static CResourceManager& Instance();
    // Frees every cached texture and font in the engine while its graphics
    // context still exists (the engine object calls this before it shuts the
    // engine down). Handles stay valid and hold nothing; asking for a name
    // again loads it again. Nothing happens when the cache was never made.
    static void ReleaseEngineResources();

    // The release functions of the two handle forms.
    static void ReleaseTexture(CResourceManager* manager, TextureHolder* holder);
    static void ReleaseFont(CResourceManager* manager, FontHolder* holder);

    // Deletes every texture and font and every holder; both maps end empty.
    void Clear();

    const std::map<std::string, TextureHolder*>& GetTextures() const { return m_textures; }
    const std::map<std::string, FontHolder*>& GetFonts() const { return m_fonts; }

    CResourceManager(const CResourceManager&) = delete;
    CResourceManager& operator=(const CResourceManager&) = delete;

private:
    friend class CValueHolderPointer<unsigned long, CResourceManager>;
    friend class CValueHolderPointer<gxFont*, CResourceManager>;

    CResourceManager();
    ~CResourceManager();

    // The holder for a texture name (loading it on a miss); null when the
    // engine cannot load the file. Raises the texture-name error.
    TextureHolder* AcquireTexture(const std::string& name);
    FontHolder* AcquireFont(const std::string& name);
    // (Re)makes the built-in font into its holder.
    void MakeSystemFont();
    void FreeValues();

    std::map<std::string, TextureHolder*> m_textures;
    std::map<std::string, FontHolder*> m_fonts;
};

template <>
CValueHolderPointer<unsigned long, CResourceManager>::CValueHolderPointer(CResourceManager* manager,
                                                                          const std::string& name);
template <>
CValueHolderPointer<gxFont*, CResourceManager>::CValueHolderPointer(CResourceManager* manager, const std::string& name);

} // namespace KelmFramework

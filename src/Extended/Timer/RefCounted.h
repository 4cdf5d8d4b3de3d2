// An intrusive reference count shared by the XML objects and the timed
// actions. The count starts at 0; the release that takes it from 1 deletes
// the object through its virtual destructor.
#pragma once

class RefCounted {
public:
    RefCounted() = default;
    RefCounted(const RefCounted&) : m_refCount(0) {}
    RefCounted& operator=(const RefCounted&) { return *this; }
    virtual ~RefCounted() = default;

    static void AddRef(RefCounted* object)
    {
        if (object) ++object->m_refCount;
    }
    int GetRefCount() const { return m_refCount; }

private:
    friend void ReleaseRefPointer(RefCounted* object);
    int m_refCount = 0;
};

inline void ReleaseRefPointer(RefCounted* object)
{
    if (!object) return;
    if (object->m_refCount-- == 1) delete object;
}

// A counted reference to a RefCounted object: copying adds one, dropping
// releases one.
template <class T>
class RefPtr {
public:
    RefPtr() = default;
    explicit RefPtr(T* object) : m_p(object) { RefCounted::AddRef(m_p); }
    RefPtr(const RefPtr& other) : m_p(other.m_p) { RefCounted::AddRef(m_p); }
    RefPtr(RefPtr&& other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }
    ~RefPtr() { ReleaseRefPointer(m_p); }
    RefPtr& operator=(RefPtr other) noexcept
    {
        T* old = m_p;
        m_p = other.m_p;
        other.m_p = old;
        return *this;
    }
    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    bool operator==(const RefPtr& other) const { return m_p == other.m_p; }
    bool operator!=(const RefPtr& other) const { return m_p != other.m_p; }

private:
    T* m_p = nullptr;
};

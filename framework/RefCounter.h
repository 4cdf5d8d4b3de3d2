// Intrusive reference counting for shared framework objects (run loops,
// input events, cursors, elements, cached resources).
//
// An object starts with a count of 0; CPointer takes and gives back
// references, and the release that brings the count to 0 deletes the object
// through its virtual destructor. Decrementing by hand never deletes.
#pragma once

namespace KelmFramework {

class CRefCounter {
public:
    CRefCounter() = default;
    // A copy is a new object: it starts unreferenced.
    CRefCounter(const CRefCounter&) {}
    CRefCounter& operator=(const CRefCounter&) { return *this; }
    virtual ~CRefCounter() = default;

    void IncRef() { ++m_refs; }
    void DecRef() { --m_refs; }
    int GetRefCount() const { return m_refs; }
    // Decrement, and delete the object when no reference is left: what a
    // counted pointer does when it lets go.
    void ReleaseRef();

private:
    int m_refs = 0;
};

template <class T>
class CPointer {
public:
    CPointer() = default;
    CPointer(T* p) : m_p(p) { Take(); }
    CPointer(const CPointer& o) : m_p(o.m_p) { Take(); }
    template <class U>
    CPointer(const CPointer<U>& o) : m_p(o.Get())
    {
        Take();
    }
    CPointer(CPointer&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
    virtual ~CPointer() { Reset(); }

    CPointer& operator=(T* p)
    {
        if (p != m_p) {
            // Take first: releasing the old object may delete the new one's owner.
            T* old = m_p;
            m_p = p;
            Take();
            Release(old);
        }
        return *this;
    }
    // The pointer assignment above leaves a pointer given itself alone.
    CPointer& operator=(const CPointer& o) { return *this = o.m_p; } // NOLINT(bugprone-unhandled-self-assignment)
    CPointer& operator=(CPointer&& o) noexcept
    {
        if (this != &o) {
            T* old = m_p;
            m_p = o.m_p;
            o.m_p = nullptr;
            Release(old);
        }
        return *this;
    }

    void Reset()
    {
        T* old = m_p;
        m_p = nullptr;
        Release(old);
    }

    // Empties the pointer without giving its reference back; the caller now
    // owns that reference.
    T* Detach()
    {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    bool operator==(const T* p) const { return m_p == p; }
    bool operator!=(const T* p) const { return m_p != p; }

private:
    void Take()
    {
        if (m_p) static_cast<CRefCounter*>(m_p)->IncRef();
    }
    static void Release(T* p)
    {
        if (p) static_cast<CRefCounter*>(p)->ReleaseRef();
    }

    T* m_p = nullptr;
};

} // namespace KelmFramework

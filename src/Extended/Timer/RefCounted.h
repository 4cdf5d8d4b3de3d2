// An intrusive reference count shared by the XML objects and the timed
// actions. The count starts at 0; the release that takes it from 1 deletes
// the object through its virtual destructor.
#pragma once

class RefCounted {
public:
    RefCounted() = default;
    RefCounted(const RefCounted&) : refCount_(0) {}
    RefCounted& operator=(const RefCounted&) { return *this; }
    virtual ~RefCounted() = default;

    static void AddRef(RefCounted* object)
    {
        if (object) ++object->refCount_;
    }
    int GetRefCount() const { return refCount_; }

private:
    friend void ReleaseRefPointer(RefCounted* object);
    int refCount_ = 0;
};

inline void ReleaseRefPointer(RefCounted* object)
{
    if (!object) return;
    if (object->refCount_-- == 1) delete object;
}

// A counted reference to a RefCounted object: copying adds one, dropping
// releases one.
template <class T>
class RefPtr {
public:
    RefPtr() = default;
    explicit RefPtr(T* object) : p_(object) { RefCounted::AddRef(p_); }
    RefPtr(const RefPtr& other) : p_(other.p_) { RefCounted::AddRef(p_); }
    RefPtr(RefPtr&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
    ~RefPtr() { ReleaseRefPointer(p_); }
    RefPtr& operator=(RefPtr other) noexcept
    {
        T* old = p_;
        p_ = other.p_;
        other.p_ = old;
        return *this;
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    bool operator==(const RefPtr& other) const { return p_ == other.p_; }
    bool operator!=(const RefPtr& other) const { return p_ != other.p_; }

private:
    T* p_ = nullptr;
};

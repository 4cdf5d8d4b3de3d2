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

// Counted trees for the element layer: a root holds counted pointers to its
// children, a leaf knows its root (not counted), a branch is both.
//
// Invariant: an element is in a root's children list exactly while its root
// link points at that root. Children are kept in ascending order of their
// GetOrder() value, re-sorted (stably) before an ordered use whenever the
// root is marked.
#pragma once

#include "framework/RefCounter.h"

#include <algorithm>
#include <vector>

namespace KelmFramework {

template <class T>
class CTreeLeave;

template <class T>
class CTreeRoot : public virtual CRefCounter {
public:
    typedef std::vector<CPointer<T>> Children;

    CTreeRoot() = default;
    CTreeRoot(const CTreeRoot&) = delete;
    CTreeRoot& operator=(const CTreeRoot&) = delete;
    ~CTreeRoot() override
    {
        // Unlink first, so no child tries to leave a list that is going away.
        for (auto& child : m_children)
            if (child) static_cast<CTreeLeave<T>*>(child.Get())->m_root = nullptr;
        Children children;
        children.swap(m_children);
        children.clear();
    }

    const Children& GetChildren() const { return m_children; }
    bool NeedsResort() const { return (m_treeFlags & kResort) != 0; }
    void MarkResort() { m_treeFlags |= kResort; }
    // Stable: equal orders keep their attach order.
    void SortChildren()
    {
        std::stable_sort(m_children.begin(), m_children.end(),
                         [](const CPointer<T>& a, const CPointer<T>& b) { return a->GetOrder() < b->GetOrder(); });
        m_treeFlags &= ~kResort;
    }
    void SortChildrenIfNeeded()
    {
        if (NeedsResort()) SortChildren();
    }

    // Appends the child (taking a reference) after detaching it from any
    // other root; marks the list for sorting.
    void AttachChild(T* child)
    {
        if (!child) return;
        CPointer<T> hold(child);
        auto* leaf = static_cast<CTreeLeave<T>*>(child);
        leaf->DetachFromRoot();
        m_children.push_back(hold);
        leaf->m_root = this;
        MarkResort();
    }

protected:
    static const unsigned kResort = 1;
    unsigned m_treeFlags = 0;
    Children m_children;

    friend class CTreeLeave<T>;
};

template <class T>
class CTreeLeave : public virtual CRefCounter {
public:
    CTreeLeave() = default;
    CTreeLeave(const CTreeLeave&) = delete;
    CTreeLeave& operator=(const CTreeLeave&) = delete;
    // Destroyed while attached (deleted by hand): leave the list quietly.
    ~CTreeLeave() override { Unlink(false); }

    CTreeRoot<T>* GetRoot() const { return m_root; }

    // Leaves the root's list and gives the root's reference back, which may
    // delete this object.
    void DetachFromRoot() { Unlink(true); }

private:
    void Unlink(bool giveBack)
    {
        CTreeRoot<T>* root = m_root;
        if (!root) return;
        m_root = nullptr;
        auto& list = root->m_children;
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (static_cast<CTreeLeave<T>*>(it->Get()) != this) continue;
            // Out of the list before the reference goes: the release may
            // delete this object.
            it->Detach();
            list.erase(it);
            // Through this, not the entry's pointer: in the destructor the
            // derived part is already gone.
            CRefCounter* counted = this;
            if (giveBack) counted->ReleaseRef();
            else counted->DecRef();
            return;
        }
    }

    CTreeRoot<T>* m_root = nullptr;
    friend class CTreeRoot<T>;
};

template <class T>
class CTreeBranch : public CTreeLeave<T>, public CTreeRoot<T> {
public:
    CTreeBranch() = default;
};

} // namespace KelmFramework

// Timed work bound to an entity: the callback runs only while the entity
// exists and is not marked destroyed, so an action queued for an entity that
// is gone by the time it fires does nothing.
//
//     timer.Add(BindEntityCall(screen, [](CScreenEx* s) { s->ScreenHide(); }), 0.5f);
#pragma once

#include "framework/EntityRef.h"

#include <functional>
#include <utility>

template <class T, class F>
std::function<void()> BindEntityCall(T* entity, F call)
{
    KelmFramework::TEntityRef<T> ref(entity);
    return [ref, call = std::move(call)]() {
        if (T* e = ref.GetAlive()) call(e);
    };
}

// The same for callbacks that take the frame time.
template <class T, class F>
std::function<void(float)> BindEntityStep(T* entity, F call)
{
    KelmFramework::TEntityRef<T> ref(entity);
    return [ref, call = std::move(call)](float dt) {
        if (T* e = ref.GetAlive()) call(e, dt);
    };
}

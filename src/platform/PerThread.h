#pragma once

#include <cstddef>

// One object per thread, made on first use. Where thread_local objects are safe, that is all it is. MinGW's
// are not: its emulated thread storage may be freed before the objects in it are destroyed, so every thread
// that ends with one corrupts the heap. There the object lives on the heap, reached through a plain pointer,
// and is destroyed by the thread's last step in ThreadGroup (threadEnds); one on a thread that ThreadGroup
// did not start (the main thread) lasts until the process ends.
namespace lindquay::platform {

namespace detail {

struct ThreadEndHook
{
    void (*destroy)(void*) = nullptr;
    void* object = nullptr;
};

// Plain data only: nothing here needs the thread storage at the thread's end.
inline constexpr std::size_t kThreadEndHooks = 16;
inline thread_local ThreadEndHook threadEndHooks[kThreadEndHooks];
inline thread_local std::size_t threadEndHookCount = 0;

} // namespace detail

// Destroys this thread's objects of perThread, last made first. ThreadGroup's threads call it as they end.
inline void threadEnds() noexcept
{
    while (detail::threadEndHookCount > 0) {
        const detail::ThreadEndHook hook = detail::threadEndHooks[--detail::threadEndHookCount];
        hook.destroy(hook.object);
    }
}

// This thread's T for Tag (a type of the caller's own, so that two uses of one T stay apart).
template <typename T, typename Tag> T& perThread()
{
#ifdef __MINGW32__
    thread_local T* object = nullptr;
    if (!object) {
        object = new T();
        // Past the hooks' room the object outlives the thread: memory lost, no heap corrupted.
        if (detail::threadEndHookCount < detail::kThreadEndHooks)
            detail::threadEndHooks[detail::threadEndHookCount++] = {
                [](void* p) { delete static_cast<T*>(p); }, object};
    }
    return *object;
#else
    thread_local T object;
    return object;
#endif
}

} // namespace lindquay::platform

// Ownership of GObjects: one reference, released by the destructor.
#pragma once

#include <glib-object.h>

#include <utility>

namespace tovix::shell::gtk {

template <class T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    // Takes over a reference the caller owns (a "transfer full" return value).
    explicit GObjectPtr(T* adopted) : m_ptr(adopted) {}
    GObjectPtr(const GObjectPtr& other) : m_ptr(other.m_ptr) {
        if (m_ptr) g_object_ref(m_ptr);
    }
    GObjectPtr(GObjectPtr&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr other) noexcept {
        std::swap(m_ptr, other.m_ptr);
        return *this;
    }
    ~GObjectPtr() {
        if (m_ptr) g_object_unref(m_ptr);
    }

    // Adds a reference to an object the caller does not own ("transfer none").
    static GObjectPtr retain(T* borrowed) {
        if (borrowed) g_object_ref(borrowed);
        return GObjectPtr(borrowed);
    }

    T* get() const { return m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }

private:
    T* m_ptr = nullptr;
};

// Frees a g_malloc'd value on scope exit.
template <class T>
class GFreePtr {
public:
    explicit GFreePtr(T* p) : m_ptr(p) {}
    GFreePtr(const GFreePtr&) = delete;
    GFreePtr& operator=(const GFreePtr&) = delete;
    ~GFreePtr() { g_free(m_ptr); }
    T* get() const { return m_ptr; }

private:
    T* m_ptr;
};

}  // namespace tovix::shell::gtk

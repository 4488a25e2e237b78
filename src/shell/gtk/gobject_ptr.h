// Ownership of GLib memory: GObjects by one reference each (GObjectPtr), everything else by a
// sole owner that frees it with its own function (GOwned). Nothing in the backend frees by hand.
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

// The sole owner of a value that GLib (or WebKit) frees with `Free`, which it calls on destruction.
template <class T, void (*Free)(T*)>
class GOwned {
public:
    GOwned() = default;
    explicit GOwned(T* adopted) : m_ptr(adopted) {}
    GOwned(const GOwned&) = delete;
    GOwned& operator=(const GOwned&) = delete;
    GOwned(GOwned&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
    GOwned& operator=(GOwned&& other) noexcept {
        std::swap(m_ptr, other.m_ptr);
        return *this;
    }
    ~GOwned() {
        if (m_ptr) Free(m_ptr);
    }

    T* get() const { return m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }
    // Gives the value up to a caller that frees it.
    T* release() { return std::exchange(m_ptr, nullptr); }
    // For a call that stores a new value through a pointer ("out" arguments, such as a GError**);
    // any value held before is freed first.
    T** out() {
        if (m_ptr) Free(std::exchange(m_ptr, nullptr));
        return &m_ptr;
    }

private:
    T* m_ptr = nullptr;
};

namespace detail {
template <class T>
void g_free_value(T* p) {
    g_free(p);
}
}  // namespace detail

// A g_malloc'd value.
template <class T>
using GFreePtr = GOwned<T, detail::g_free_value<T>>;
using GErrorPtr = GOwned<GError, g_error_free>;
using GStrvPtr = GOwned<gchar*, g_strfreev>;

// The message of an error, or `fallback` when there is none.
inline const char* message_of(const GErrorPtr& error, const char* fallback) {
    return error && error.get()->message ? error.get()->message : fallback;
}

}  // namespace tovix::shell::gtk

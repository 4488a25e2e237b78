// A small result type: a value or an error, until the toolchain offers std::expected.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace tovix {

// Marks the error alternative when constructing a Result.
template <class E>
struct Unexpected {
    E error;
};

template <class E>
Unexpected<std::decay_t<E>> unexpected(E&& e) {
    return {std::forward<E>(e)};
}

template <class T, class E = std::string>
class [[nodiscard]] Result {
public:
    Result(T value) : m_v(std::in_place_index<0>, std::move(value)) {}
    template <class G>
    Result(Unexpected<G> e) : m_v(std::in_place_index<1>, std::move(e.error)) {}

    bool ok() const { return m_v.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(m_v); }
    const T& value() const& { return std::get<0>(m_v); }
    T&& value() && { return std::get<0>(std::move(m_v)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    E& error() & { return std::get<1>(m_v); }
    const E& error() const& { return std::get<1>(m_v); }
    E&& error() && { return std::get<1>(std::move(m_v)); }

private:
    std::variant<T, E> m_v;
};

// Success without a value.
struct Ok {};

template <class E = std::string>
using Status = Result<Ok, E>;

// Returns the error of a failed Result or Status from the enclosing function.
#define TOVIX_TRY(expr)                                                 \
    do {                                                                \
        if (auto try_status_ = (expr); !try_status_) {                  \
            return ::tovix::unexpected(std::move(try_status_).error()); \
        }                                                               \
    } while (0)

// Evaluates a Result; on failure returns its error from the enclosing function, otherwise moves
// its value into `target`, which may be a declaration (`TOVIX_TRY_ASSIGN(auto text, read())`) or
// an lvalue. It expands to several statements: give it a block of its own under an `if`.
#define TOVIX_TRY_ASSIGN(target, expr) \
    TOVIX_TRY_ASSIGN_(TOVIX_TRY_NAME_(try_result_, __COUNTER__), target, expr)
#define TOVIX_TRY_ASSIGN_(tmp, target, expr)                      \
    auto tmp = (expr);                                            \
    if (!tmp) return ::tovix::unexpected(std::move(tmp).error()); \
    target = std::move(tmp).value()
#define TOVIX_TRY_NAME_(prefix, unique) TOVIX_TRY_NAME2_(prefix, unique)
#define TOVIX_TRY_NAME2_(prefix, unique) prefix##unique

}  // namespace tovix

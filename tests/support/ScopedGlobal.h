// Sets a global (CommBusy, NetConnected, ...) for a test and gives it its old
// value back when the scope ends, on every path: an ASSERT that returns
// early leaves no changed global to the tests after it.
#pragma once

#include <atomic>

namespace zebtest {

template <class T> struct GlobalValue { using type = T; };
template <class T> struct GlobalValue<std::atomic<T>> { using type = T; };

template <class T> class ScopedGlobal {
public:
    ScopedGlobal(T& global, typename GlobalValue<T>::type value) : global_(global), saved_(global) {
        global_ = value;
    }
    ~ScopedGlobal() { global_ = saved_; }
    ScopedGlobal(const ScopedGlobal&) = delete;
    ScopedGlobal& operator=(const ScopedGlobal&) = delete;

    // The old value back before the scope ends (it is set again at the end).
    void Restore() { global_ = saved_; }

private:
    T& global_;
    typename GlobalValue<T>::type saved_;
};

} // namespace zebtest

// ScopeExit: runs a function when the scope it guards is left, by return or by exception (the guard of a cleanup
// that must happen on every path). Release() cancels it.
//
//     ::OpenClipboard(owner);
//     const auto close = ScopeExit([] { ::CloseClipboard(); });
#pragma once

#include <type_traits>
#include <utility>

namespace vorn {

template <typename F>
class [[nodiscard]] TScopeExit {
public:
    explicit TScopeExit(F AFunction) noexcept(std::is_nothrow_move_constructible_v<F>)
        : FFunction(std::move(AFunction)) {}
    TScopeExit(TScopeExit&& AOther) noexcept(std::is_nothrow_move_constructible_v<F>)
        : FFunction(std::move(AOther.FFunction)), FActive(std::exchange(AOther.FActive, false)) {}
    TScopeExit(const TScopeExit&) = delete;
    TScopeExit& operator=(const TScopeExit&) = delete;
    TScopeExit& operator=(TScopeExit&&) = delete;
    // The function runs in a destructor (noexcept), also during unwinding: it must not raise.
    ~TScopeExit() {
        if (FActive) FFunction();
    }
    // The function will not run.
    void Release() noexcept { FActive = false; }

private:
    F FFunction;
    bool FActive = true;
};

template <typename F>
TScopeExit<std::decay_t<F>> ScopeExit(F&& AFunction) {
    return TScopeExit<std::decay_t<F>>(std::forward<F>(AFunction));
}

}  // namespace vorn

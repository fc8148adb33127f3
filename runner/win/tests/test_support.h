// Helpers of the window tests: pumping this thread's messages, a fake engine factory.
#pragma once

#include "fake_engine.h"

#include <chrono>
#include <functional>

namespace zelmor::testing {

// Dispatches this thread's messages until `done` or the time is up; answers `done`.
inline bool PumpUntil(const std::function<bool()> &done, int timeout_ms = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT)
                continue;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(5);
    }
    return true;
}

inline void PumpFor(int ms)
{
    PumpUntil([] { return false; }, ms);
}

} // namespace zelmor::testing

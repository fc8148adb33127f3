#pragma once

// One position of the device for the place views and the live place keeper.
#include <QCoroTask>

#include <optional>

namespace zelmor {

// The views test these in this order.
enum class PlaceOutcome { ok, refused, off, failed };

struct CurrentPlace
{
    PlaceOutcome outcome = PlaceOutcome::failed;
    std::optional<double> latitude {};
    std::optional<double> longitude {};

    // One position of the device: never throws, never shows anything.
    static QCoro::Task<CurrentPlace> read();
    // How long the fresh position may take.
    static constexpr int positionLimitMs = 15'000;
};

} // namespace zelmor

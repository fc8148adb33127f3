#pragma once

#include "core/helper/errors/failures.h"

#include <utility>
#include <variant>

namespace zelmor {

// A result that is either a Left (by convention the failure) or a Right (the value).
template <typename L, typename R> class Either
{
public:
    static Either left(L value) { return Either(std::in_place_index<0>, std::move(value)); }
    static Either right(R value) { return Either(std::in_place_index<1>, std::move(value)); }

    [[nodiscard]] bool isLeft() const { return _value.index() == 0; }
    [[nodiscard]] bool isRight() const { return _value.index() == 1; }
    // Precondition: the side asked for is the one held (std::bad_variant_access otherwise).
    [[nodiscard]] const L &leftValue() const { return std::get<0>(_value); }
    [[nodiscard]] const R &rightValue() const { return std::get<1>(_value); }

    template <typename OnLeft, typename OnRight> auto fold(OnLeft &&onLeft, OnRight &&onRight) const
    {
        return isLeft() ? onLeft(leftValue()) : onRight(rightValue());
    }

private:
    template <std::size_t I, typename V>
    Either(std::in_place_index_t<I> index, V &&value)
        : _value(index, std::forward<V>(value))
    { }
    std::variant<L, R> _value;
};

// What use cases return.
template <typename T> using Result = Either<Failure, T>;

struct Unit
{
    bool operator==(const Unit &) const = default;
};

} // namespace zelmor

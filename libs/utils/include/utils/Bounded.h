#pragma once

#include <iterator>
#include <optional>
#include <utility>

namespace utils
{

/** A value for which the predicate is known to hold: it can only be made through create(). */
template <typename ValueType, typename Predicate>
class Bounded
{
public:
    /** Empty when the predicate rejects the value. */
    static std::optional<Bounded> create (ValueType value)
    {
        if (! Predicate {}(std::as_const (value)))
            return std::nullopt;

        return Bounded (std::move (value));
    }

    const ValueType& get() const noexcept { return value; }

private:
    explicit Bounded (ValueType v)
        : value (std::move (v))
    {
    }

    ValueType value;
};

/** Lower <= value <= Upper; NaN is never in range. */
template <typename ValueType, int Lower, int Upper>
struct IsInRangeInclusive
{
    static_assert (Lower <= Upper);

    bool operator() (const ValueType& value) const
    {
        return static_cast<ValueType> (Lower) <= value && value <= static_cast<ValueType> (Upper);
    }
};

struct IsPositive
{
    template <typename ValueType>
    bool operator() (const ValueType& value) const
    {
        return value > ValueType {};
    }
};

struct IsPopulated
{
    template <typename Container>
    bool operator() (const Container& container) const
    {
        return ! std::empty (container);
    }
};

} // namespace utils

#pragma once

#include <cstddef>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <type_traits>
#include <utility>
#include <vector>

namespace utils::vector
{

/** Removes every element the predicate matches, in one pass; the rest keep their order. The predicate
    sees each element once, as a non-const reference. */
template <typename T, typename Allocator, typename Predicate>
void erase (std::vector<T, Allocator>& values, Predicate&& predicate)
{
    auto kept = values.begin();
    for (auto it = values.begin(); it != values.end(); ++it)
    {
        if (std::invoke (predicate, *it))
            continue;

        if (kept != it)
            *kept = std::move (*it);

        ++kept;
    }

    values.erase (kept, values.end());
}

/** Moves the matching elements out of the source into the result, both keeping their order. */
template <typename T, typename Allocator, typename Predicate>
std::vector<T, Allocator> take (std::vector<T, Allocator>& values, Predicate&& predicate)
{
    std::vector<T, Allocator> taken;
    erase (values,
           [&] (T& value)
           {
               if (! std::invoke (predicate, std::as_const (value)))
                   return false;

               taken.push_back (std::move (value));
               return true;
           });
    return taken;
}

/** The values at the given positions, in the order of the positions. */
template <typename T, typename Allocator>
std::vector<T, Allocator> getValuesAtIndices (const std::vector<T, Allocator>& values, const std::vector<int>& indices)
{
    std::vector<T, Allocator> result;
    result.reserve (indices.size());

    for (const auto index : indices)
        result.push_back (values.at (static_cast<std::size_t> (index)));

    return result;
}

/** The present values, in order. */
template <typename T>
std::vector<T> flatten (const std::vector<std::optional<T>>& values)
{
    std::vector<T> result;
    for (const auto& value : values)
        if (value.has_value())
            result.push_back (*value);

    return result;
}

/** Calls the function on elements 0 and 1, 2 and 3, ...; an odd last element is left alone. The function
    gets copies, which are written back after each call. */
template <typename Range, typename Function>
void iteratePairwise (Range& range, Function&& function)
{
    auto it = std::begin (range);
    const auto end = std::end (range);

    while (it != end)
    {
        auto second = std::next (it);
        if (second == end)
            return;

        auto firstCopy = *it;
        auto secondCopy = *second;
        std::invoke (function, firstCopy, secondCopy);
        *it = std::move (firstCopy);
        *second = std::move (secondCopy);

        it = std::next (second);
    }
}

template <typename Range, typename Function>
auto transform (const Range& range, Function&& function)
{
    using Result = std::decay_t<std::invoke_result_t<Function&, decltype (*std::begin (range))>>;

    std::vector<Result> result;
    for (const auto& element : range)
        result.push_back (std::invoke (function, element));

    return result;
}

/** transform with a static conversion, e.g. bytes from chars. */
template <typename Target, typename Range>
std::vector<Target> cast (const Range& range)
{
    return transform (range, [] (const auto& element) { return static_cast<Target> (element); });
}

} // namespace utils::vector

namespace utils::optional
{

/** A pair when both are present, otherwise nothing. */
template <typename A, typename B>
std::optional<std::pair<A, B>> zip (const std::optional<A>& a, const std::optional<B>& b)
{
    if (a.has_value() && b.has_value())
        return std::pair<A, B> { *a, *b };

    return std::nullopt;
}

} // namespace utils::optional

namespace utils::variant
{

/** One overload set made of several callables, for std::visit. */
template <typename... Callables>
struct Visitor : Callables...
{
    using Callables::operator()...;
};

template <typename... Callables>
Visitor (Callables...) -> Visitor<Callables...>;

} // namespace utils::variant

namespace utils
{

/** Every (set element, vector element) pair, the set in the outer loop. */
template <typename A, typename Compare, typename SetAllocator, typename B, typename VectorAllocator>
std::vector<std::pair<A, B>> cartesianProduct (const std::set<A, Compare, SetAllocator>& outer,
                                               const std::vector<B, VectorAllocator>& inner)
{
    std::vector<std::pair<A, B>> result;
    result.reserve (outer.size() * inner.size());

    for (const auto& a : outer)
        for (const auto& b : inner)
            result.emplace_back (a, b);

    return result;
}

} // namespace utils

/*
 * Helpers for appspace Members. They parse an access policy name, work out the byte range an Index
 * addresses inside a member, check a number against the optional value range, and test a
 * notification mask.
 */
#include "apx/appspace/Member.h"

#include <utils/IndexArithmetic.h>

namespace apx::appspace
{

std::optional<AccessPolicy> Member::accessPolicyFromString (const juce::String& text)
{
    // Matching is exact against the propertyValue strings; any other text gives nullopt.
    if (text == propertyValue::readOnly)
        return AccessPolicy::readOnly;
    if (text == propertyValue::writeOnly)
        return AccessPolicy::writeOnly;
    if (text == propertyValue::readWrite)
        return AccessPolicy::readWrite;
    return std::nullopt;
}

std::optional<juce::Range<std::uint64_t>> Member::getRangeForIndex (const Index& index) const
{
    // An empty index means the whole member.
    if (index.empty())
        return range;

    if (! arrayShape)
    {
        // A member that is not an array answers only indexOfFirstElement, with its whole range.
        if (index == indexOfFirstElement)
            return range;
        return std::nullopt;
    }

    // Only a full index or one a single entry short addresses anything; longer ones would read past the shape.
    const auto& shape = *arrayShape;
    // For shape {2,3}, the indices {1} and {1,2} pass, while {1,2,0} is refused.
    if (index.size() > shape.size() || index.size() + 1 < shape.size())
        return std::nullopt;

    const auto elementType = getTypeAtIndex (type, index);
    if (! elementType)
        return std::nullopt;

    const auto flat = static_cast<std::uint64_t> (utils::flatten (index, shape));
    const auto elementSize = getSize (*elementType);

    std::uint64_t start = 0;
    // When the index stops one level short, the element is a row, and its start is the flattened
    // index scaled by the row's element size. Rows whose elements are themselves arrays are
    // refused.
    if (const auto* row = std::get_if<Array> (&*elementType))
    {
        if (std::holds_alternative<Array> (row->elements().type))
            return std::nullopt;
        start = range.getStart() + flat * getSize (row->elements().type);
    }
    else
    {
        start = range.getStart() + flat * elementSize;
    }

    const juce::Range<std::uint64_t> result (start, start + elementSize);
    // Any range reaching outside the member's own bytes is refused.
    if (result.getStart() < range.getStart() || result.getEnd() > range.getEnd())
        return std::nullopt;
    return result;
}

bool Member::acceptsValue (std::int64_t value) const
{
    // Both bounds are inclusive: range 0 to 10 accepts 0 and 10.
    return ! valueRange || (valueRange->getStart() <= value && value <= valueRange->getEnd());
}

bool shouldUpdateMember (NotificationFromDevice memberMask, NotificationFromDevice notification)
{
    // True when the two masks share any bit.
    return (memberMask & notification) != 0;
}

} // namespace apx::appspace

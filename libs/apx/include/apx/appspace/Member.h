#pragma once

#include "apx/appspace/Types.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

namespace apx::appspace
{

/** A message to the device after a write; 0 means none. */
using NotificationToDevice = std::uint32_t;
/** A mask of the device's change-notification bits. */
using NotificationFromDevice = std::uint32_t;

enum class AccessPolicy
{
    readWrite = 0,
    readOnly = 1,
    writeOnly = 2
};

/** The shape of a member without an array shape. */
inline const Shape singleElementArray { 1 };
/** The index that addresses a scalar member. */
inline const Index indexOfFirstElement { 0 };

/** The bounds on what the metadata may describe; anything beyond is rejected as hostile or corrupt. */
namespace limits
{
    /** The app space is addressed with 16-bit lengths on the wire; no member may end past this. */
    inline constexpr std::uint64_t maxAppSpaceSize = 65536;
    /** Array dimensions plus struct levels in one type. */
    inline constexpr int maxTypeDepth = 16;
    /** Types parsed for one member (struct fields included). */
    inline constexpr int maxTypeNodes = 4096;
    /** Values one member decodes to (array elements, struct fields), at every level together. */
    inline constexpr std::uint64_t maxValuesPerMember = 65536;
} // namespace limits

/** Keys of a member description in the metadata. */
namespace property
{
    inline const juce::Identifier size { "size" };
    inline const juce::Identifier offset { "offset" };
    inline const juce::Identifier type { "type" };
    inline const juce::Identifier range { "range" };
    inline const juce::Identifier arrayShape { "array-shape" };
    inline const juce::Identifier notifyDevice { "notify-device" };
    inline const juce::Identifier notifyClient { "notify-client" };
    inline const juce::Identifier setViaParameterBuffer { "set-via-parameter-buffer" };
    inline const juce::Identifier parameterBufferIndex { "index" };
    inline const juce::Identifier parameterBufferValue { "value" };
    inline const juce::Identifier accessPolicy { "access-policy" };
} // namespace property

namespace propertyValue
{
    inline const juce::String readWrite { "read-write" };
    inline const juce::String readOnly { "read-only" };
    inline const juce::String writeOnly { "write-only" };
} // namespace propertyValue

/** One named member of the app space. */
struct Member
{
    juce::String name;
    /** [offset, offset + size) in the app space. */
    juce::Range<std::uint64_t> range;
    Type type = Bool {};
    std::optional<Shape> arrayShape;
    NotificationToDevice notifyDevice = 0;
    NotificationFromDevice notifyClient = 0;
    bool setViaParameterBuffer = false;
    /** Inclusive [min, max]. */
    std::optional<juce::Range<std::int64_t>> valueRange;
    std::optional<AccessPolicy> accessPolicy;

    static std::optional<AccessPolicy> accessPolicyFromString (const juce::String& text);

    /** The bytes of the element (full index) or row (one entry short) the index addresses; the empty
        index gives the whole member. None for an index that addresses nothing inside the member. */
    std::optional<juce::Range<std::uint64_t>> getRangeForIndex (const Index& index) const;

    /** The shape, or {1} for a scalar member. */
    const Shape& shapeOrSingle() const { return arrayShape ? *arrayShape : singleElementArray; }

    /** True when min <= value <= max, or when the member has no value range. */
    bool acceptsValue (std::int64_t value) const;
};

struct ParameterBufferMemberNames
{
    juce::String index { "parameterChannel" };
    juce::String value { "parameterValue" };
};

struct ParameterBuffer
{
    Member index;
    Member value;
};

/** True when the member's notify-client mask shares a bit with the notification. */
bool shouldUpdateMember (NotificationFromDevice memberMask, NotificationFromDevice notification);

} // namespace apx::appspace

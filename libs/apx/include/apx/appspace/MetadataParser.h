#pragma once

#include "apx/Metadata.h"
#include "apx/appspace/Member.h"
#include "apx/appspace/Types.h"

#include <optional>

namespace apx::appspace
{

/** Reads the app-space sections of a metadata document: types, the parameter-buffer names and the
    device messages. Pure data; every query returns copies. */
class MetadataParser
{
public:
    explicit MetadataParser (metadata::Metadata metadata);

    const metadata::Metadata& getMetadata() const noexcept { return document; }

    /** The type of a member or field: an array when a shape is given, else a primitive, an enum or a
        struct of that name. Nesting, self-reference and size are bounded. */
    ada::Result<Type> parseType (const juce::String& typeName, const std::optional<Shape>& shape,
                                 std::uint64_t size) const;
    ada::Result<PrimitiveType> parsePrimitiveType (const juce::String& typeName) const;
    ada::Result<Enum> parseEnum (const juce::String& name) const;
    ada::Result<Struct> parseStruct (const juce::String& name, std::uint64_t size) const;

    bool isStruct (const juce::String& name) const;
    bool isEnum (const juce::String& name) const;

    /** "structs"."APP_SPACE"."members", when it is an object. */
    std::optional<juce::var> getAppSpaceMemberObjects() const;
    ParameterBufferMemberNames getParameterBufferMemberNames() const;

    std::optional<NotificationToDevice> getNotificationToDevice (const juce::String& messageName) const;
    std::optional<NotificationToDevice> getSaveToFlashImmediateNotification() const;
    std::optional<NotificationToDevice> getSaveToFlashDeferredNotification() const;

private:
    struct Context;

    ada::Result<Type> parseType (const juce::String& typeName, const Shape& shape, std::size_t firstDimension,
                                 std::uint64_t size, Context& context) const;
    ada::Result<Struct> parseStruct (const juce::String& name, std::uint64_t size, Context& context) const;

    metadata::Metadata document;
};

/** The "array-shape" of a description: none when absent or null; a list of dimensions from 1 to the
    app-space size; anything else is an error. */
ada::Result<std::optional<Shape>> getArrayShape (const juce::var& shapeValue);

/** "structs"."APP_SPACE"."parameter-buffer" when it is an object (missing keys give empty names). */
std::optional<ParameterBufferMemberNames>
getParameterBufferMemberNamesFromMetadata (const metadata::Metadata& metadata);

/** How many primitive values a type decodes to (a struct without fields counts one). Saturates. */
std::uint64_t countValues (const Type& type);

} // namespace apx::appspace

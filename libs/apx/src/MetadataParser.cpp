/*
 * Turns type names from the metadata's "enums" and "structs" sections into Type values. It also
 * reads the APP_SPACE struct's member objects, parameter-buffer names and notification
 * enumerators. parseType peels one array dimension per call, dividing the byte size among the
 * elements, then resolves the innermost name as a primitive, an enum or a struct, in that order. A
 * Context is passed through every recursive call, including into struct fields. It counts nodes
 * and depth against the limits and keeps the stack of structs being parsed, which catches a struct
 * that contains itself. Each public entry point starts a fresh Context.
 */
#include "apx/appspace/MetadataParser.h"

#include "apx/appspace/VarNumbers.h"

#include "TypeArithmetic.h"

#include <algorithm>
#include <limits>

namespace apx::appspace
{

using detail::saturatingProduct;

namespace
{
    const juce::Identifier enumsKey { "enums" };
    const juce::Identifier structsKey { "structs" };
    const juce::Identifier appSpaceKey { "APP_SPACE" };
    const juce::Identifier membersKey { "members" };
    const juce::Identifier enumeratorsKey { "enumerators" };
    const juce::Identifier parameterBufferKey { "parameter-buffer" };
    const juce::Identifier messageEnumKey { "eDEV_APX_USER_MESSAGE_TYPE" };

    bool isObject (const juce::var& v)
    {
        return v.getDynamicObject() != nullptr;
    }

    juce::var section (const metadata::Metadata& metadata, const juce::Identifier& key, const juce::String& name)
    {
        // Yields a void var when the section is missing or the name is empty, so no empty
        // Identifier is formed.
        const auto& group = metadata.getVar()[key];
        if (! isObject (group) || name.isEmpty())
            return {};
        return group[juce::Identifier (name)];
    }

    std::uint64_t saturatingAdd (std::uint64_t a, std::uint64_t b)
    {
        // Clamps at the 64-bit maximum instead of wrapping.
        return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
    }
} // namespace

struct MetadataParser::Context
{
    // depth counts the array dimensions and struct levels currently open; nodes counts every
    // parseType call in the whole parse and never goes down.
    int depth = 0;
    int nodes = 0;
    std::vector<juce::String> structsInProgress;
};

MetadataParser::MetadataParser (metadata::Metadata metadata)
    : document (std::move (metadata))
{
}

ada::Result<Type> MetadataParser::parseType (const juce::String& typeName, const std::optional<Shape>& shape,
                                             std::uint64_t size) const
{
    Context context;
    // A missing shape is treated as an empty one, so the name itself is the type.
    auto type = parseType (typeName, shape.value_or (Shape {}), 0, size, context);
    // The value count is checked only once the whole type has been built.
    if (type && countValues (*type) > limits::maxValuesPerMember)
        return ada::result::error ("type has too many values: " + typeName.toStdString());
    return type;
}

ada::Result<Type> MetadataParser::parseType (const juce::String& typeName, const Shape& shape,
                                             std::size_t firstDimension, std::uint64_t size, Context& context) const
{
    // The node count is raised before any check, so a failing call still counts toward
    // maxTypeNodes.
    if (++context.nodes > limits::maxTypeNodes)
        return ada::result::error ("type is too complex: " + typeName.toStdString());
    if (context.depth >= limits::maxTypeDepth)
        return ada::result::error ("type nests too deeply: " + typeName.toStdString());

    if (firstDimension < shape.size())
    {
        const auto count = shape[firstDimension];
        // Every element takes at least one byte, so no shape describes more elements than its bytes.
        if (count < 1 || static_cast<std::uint64_t> (count) > size)
            return ada::result::error ("array does not fit its size: " + typeName.toStdString());

        // Depth is restored after the recursive call whether it failed or not.
        ++context.depth;
        auto element =
            parseType (typeName, shape, firstDimension + 1, size / static_cast<std::uint64_t> (count), context);
        --context.depth;

        if (! element)
            return element;
        // A zero-size element is refused, so an array never claims elements that take no bytes.
        if (getSize (*element) == 0)
            return ada::result::error ("array of elements without size: " + typeName.toStdString());
        return Array (static_cast<std::uint64_t> (count), std::move (*element));
    }

    // A primitive name is tried first, so it wins over an enum or struct with the same name.
    if (auto primitive = parsePrimitiveType (typeName))
        return toType (*primitive);

    if (isEnum (typeName))
    {
        auto parsed = parseEnum (typeName);
        if (! parsed)
            return std::unexpected (parsed.error());
        return ada::Result<Type> (std::in_place, std::in_place_type<Enum>, std::move (*parsed));
    }

    if (isStruct (typeName))
    {
        // The struct receives the size given for it, while its fields are parsed with the sizes in
        // their own descriptions.
        auto parsed = parseStruct (typeName, size, context);
        if (! parsed)
            return std::unexpected (parsed.error());
        return ada::Result<Type> (std::in_place, std::in_place_type<Struct>, std::move (*parsed));
    }

    return ada::result::error ("unknown type: " + typeName.toStdString());
}

ada::Result<PrimitiveType> MetadataParser::parsePrimitiveType (const juce::String& typeName) const
{
    if (typeName == "bool")
        return Bool {};
    if (typeName == "uint8")
        return Uint8 {};
    if (typeName == "uint16")
        return Uint16 {};
    if (typeName == "uint32")
        return Uint32 {};
    if (typeName == "int8")
        return Int8 {};
    if (typeName == "int16")
        return Int16 {};
    if (typeName == "int32")
        return Int32 {};
    return ada::result::error ("not a primitive type");
}

ada::Result<Enum> MetadataParser::parseEnum (const juce::String& name) const
{
    const auto description = section (document, enumsKey, name);
    if (! isObject (description))
        return ada::result::error ("enum is not an object");

    std::optional<PrimitiveType> underlying;
    // Without a type entry the enum has no underlying type.
    if (const auto& typeName = description[property::type]; ! typeName.isVoid())
    {
        auto primitive = parsePrimitiveType (typeName.toString());
        if (! primitive)
            return std::unexpected (primitive.error());
        underlying = *primitive;
    }

    Enum result (underlying);
    if (auto* enumerators = description[enumeratorsKey].getDynamicObject())
        for (const auto& entry : enumerators->getProperties())
            result.addEnumerator ({ EnumKey (entry.name.toString()), toInt64 (entry.value) });

    return result;
}

ada::Result<Struct> MetadataParser::parseStruct (const juce::String& name, std::uint64_t size) const
{
    // This entry starts its own Context and, unlike parseType, applies no value-count limit.
    Context context;
    return parseStruct (name, size, context);
}

ada::Result<Struct> MetadataParser::parseStruct (const juce::String& name, std::uint64_t size, Context& context) const
{
    const auto description = section (document, structsKey, name);
    if (! isObject (description))
        return ada::result::error ("struct is not an object");

    // A name already on the stack means the struct is reached from within itself, directly or
    // through other structs.
    if (std::find (context.structsInProgress.begin(), context.structsInProgress.end(), name) !=
        context.structsInProgress.end())
        return ada::result::error ("struct contains itself: " + name.toStdString());

    context.structsInProgress.push_back (name);
    ++context.depth;

    Struct result (size);
    std::optional<ada::Error> failure;

    if (auto* fields = description[membersKey].getDynamicObject())
    {
        for (const auto& entry : fields->getProperties())
        {
            const auto& field = entry.value;
            // The first failing field stops the loop. The failure is held so the depth and stack
            // are restored before returning.
            if (! isObject (field))
            {
                failure = ada::Error (ada::Exception ("struct field is not an object"));
                break;
            }

            const auto shape = getArrayShape (field[property::arrayShape]);
            if (! shape)
            {
                failure = shape.error();
                break;
            }

            auto type = parseType (field[property::type].isVoid() ? juce::String() : field[property::type].toString(),
                                   shape->value_or (Shape {}), 0,
                                   static_cast<std::uint64_t> (toInt64 (field[property::size])), context);
            if (! type)
            {
                failure = type.error();
                break;
            }

            result.addField ({ entry.name.toString(), std::move (*type),
                               static_cast<std::uint64_t> (toInt64 (field[property::offset])) });
        }
    }

    // These undo the push and increment above on every path, leaving the shared Context as the
    // caller had it.
    --context.depth;
    context.structsInProgress.pop_back();

    if (failure)
        return std::unexpected (*failure);
    return result;
}

bool MetadataParser::isStruct (const juce::String& name) const
{
    return isObject (section (document, structsKey, name));
}

bool MetadataParser::isEnum (const juce::String& name) const
{
    return isObject (section (document, enumsKey, name));
}

std::optional<juce::var> MetadataParser::getAppSpaceMemberObjects() const
{
    // Anything other than an object under "members" of the APP_SPACE struct gives nullopt.
    const auto members = section (document, structsKey, appSpaceKey.toString())[membersKey];
    if (! isObject (members))
        return std::nullopt;
    return members;
}

ParameterBufferMemberNames MetadataParser::getParameterBufferMemberNames() const
{
    // Without a parameter-buffer entry the names are default-constructed.
    return getParameterBufferMemberNamesFromMetadata (document).value_or (ParameterBufferMemberNames {});
}

std::optional<NotificationToDevice> MetadataParser::getNotificationToDevice (const juce::String& messageName) const
{
    if (messageName.isEmpty())
        return std::nullopt;

    // The message name is looked up among the enumerators of the eDEV_APX_USER_MESSAGE_TYPE enum,
    // and an absent enumerator gives nullopt.
    const auto& value =
        section (document, enumsKey, messageEnumKey.toString())[enumeratorsKey][juce::Identifier (messageName)];
    if (value.isVoid())
        return std::nullopt;
    return static_cast<NotificationToDevice> (toInt64 (value));
}

std::optional<NotificationToDevice> MetadataParser::getSaveToFlashImmediateNotification() const
{
    return getNotificationToDevice ("eMSG_FLASH_CTRL");
}

std::optional<NotificationToDevice> MetadataParser::getSaveToFlashDeferredNotification() const
{
    // The DEFERRED name is preferred, and the ASYNC name is tried only when it is absent.
    if (auto deferred = getNotificationToDevice ("eMSG_FLASH_CTRL_DEFERRED"))
        return deferred;
    return getNotificationToDevice ("eMSG_FLASH_CTRL_ASYNC");
}

ada::Result<std::optional<Shape>> getArrayShape (const juce::var& shapeValue)
{
    // An absent shape is success with no shape, unlike a present but malformed one.
    if (shapeValue.isVoid())
        return std::optional<Shape> {};

    const auto* list = shapeValue.getArray();
    if (list == nullptr)
        return ada::result::error ("array shape is not a list");
    // The dimension count is capped by maxTypeDepth because each dimension opens one level in
    // parseType.
    if (list->isEmpty() || list->size() > limits::maxTypeDepth)
        return ada::result::error ("array shape has no or too many dimensions");

    Shape shape;
    for (const auto& dimension : *list)
    {
        const auto n = integerOf (dimension);
        // Each dimension must lie between 1 and maxAppSpaceSize.
        if (n < 1 || static_cast<std::uint64_t> (n) > limits::maxAppSpaceSize)
            return ada::result::error ("array dimension out of range");
        shape.push_back (static_cast<int> (n));
    }
    return std::optional<Shape> { std::move (shape) };
}

std::optional<ParameterBufferMemberNames> getParameterBufferMemberNamesFromMetadata (const metadata::Metadata& metadata)
{
    const auto& structs = metadata.getVar()[structsKey];
    if (! isObject (structs))
        return std::nullopt;

    // The names come from the "parameter-buffer" object inside the APP_SPACE struct.
    const auto& buffer = structs[appSpaceKey][parameterBufferKey];
    if (! isObject (buffer))
        return std::nullopt;

    const auto name = [] (const juce::var& v) { return v.isVoid() ? juce::String() : v.toString(); };
    return ParameterBufferMemberNames { name (buffer[property::parameterBufferIndex]),
                                        name (buffer[property::parameterBufferValue]) };
}

std::uint64_t countValues (const Type& type)
{
    // Example: an array of 4 structs, each holding one uint8 and an array of 3 int16, counts 4 ×
    // (1 + 3) = 16 values.
    if (const auto* array = std::get_if<Array> (&type))
        return saturatingProduct (array->elements().count, countValues (array->elements().type));

    if (const auto* s = std::get_if<Struct> (&type))
    {
        std::uint64_t total = 0;
        for (const auto& field : s->fields())
            total = saturatingAdd (total, countValues (field.type));
        // An empty struct still counts as one value.
        return std::max<std::uint64_t> (total, 1);
    }

    return 1;
}

} // namespace apx::appspace

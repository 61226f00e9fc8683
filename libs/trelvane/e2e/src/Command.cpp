/*
 * Turns one payload from the automation driver into a command. The bytes must be strict UTF-8 with
 * no zero byte, must parse as JSON through the guarded document, and must nest no deeper than
 * maximumNesting. Any failure gives the default command, whose empty type and null uuid make
 * isValid false. Arguments are read as named properties of the args object, looked up either by
 * identifier or by the enumeration's driver names.
 */
#include "trelvane/e2e/Command.h"

#include "trelvane/JsonDocument.h"

namespace trelvane::e2e
{
namespace
{
    // The levels of arrays and objects in a parsed value, stopping early once past the limit.
    bool nestsDeeperThan (const juce::var& value, int limit)
    {
        // A negative limit means the container above already used the last level, so anything
        // here, even a scalar, is too deep: for "[[1]]" with limit 1, the outer array is checked
        // at 1, the inner at 0 and the 1 at -1, giving true.
        if (limit < 0)
            return true;

        if (const auto* array = value.getArray())
        {
            for (const auto& element : *array)
                if (nestsDeeperThan (element, limit - 1))
                    return true;

            // An array with no deep element still counts one level, so at limit 0 it is too deep.
            // With maximumNesting 64, a top-level container is checked at 64 and the 65th nested
            // level at 0, so 64 levels pass and 65 fail.
            return limit < 1;
        }

        if (auto* object = value.getDynamicObject())
        {
            for (const auto& property : object->getProperties())
                if (nestsDeeperThan (property.value, limit - 1))
                    return true;

            return limit < 1;
        }

        // Scalars add no level.
        return false;
    }

    // Strict UTF-8 (no overlong forms, surrogates or code points above U+10FFFF) with no zero byte,
    // checked over every byte: the framework's own check accepts some of these and stops at a zero.
    bool isUtf8TextWithoutZero (const unsigned char* bytes, size_t size)
    {
        for (size_t i = 0; i < size;)
        {
            const auto lead = bytes[i];

            if (lead == 0)
                return false;

            // A byte below 0x80 is a whole one-byte character.
            if (lead < 0x80)
            {
                ++i;
                continue;
            }

            size_t extra = 0;
            uint32_t codePoint = 0;
            uint32_t smallest = 0;

            // Leads C0 and C1 fall through to the rejection because they could only encode values
            // below 0x80. Leads above F4 are rejected because they would exceed U+10FFFF.
            if (lead >= 0xc2 && lead <= 0xdf)
            {
                extra = 1;
                // The lead's low bits are the top of the code point, and each continuation byte
                // adds six more: C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
                codePoint = lead & 0x1fu;
                smallest = 0x80;
            }
            else if (lead >= 0xe0 && lead <= 0xef)
            {
                extra = 2;
                codePoint = lead & 0x0fu;
                smallest = 0x800;
            }
            else if (lead >= 0xf0 && lead <= 0xf4)
            {
                extra = 3;
                codePoint = lead & 0x07u;
                smallest = 0x10000;
            }
            else
            {
                return false;
            }

            // The sequence needs bytes i + 1 to i + extra, so fewer than extra + 1 bytes left from
            // i is a truncated sequence.
            if (size - i <= extra)
                return false;

            for (size_t k = 1; k <= extra; ++k)
            {
                // Every continuation byte must have the form 10xxxxxx.
                if ((bytes[i + k] & 0xc0) != 0x80)
                    return false;

                codePoint = (codePoint << 6) | (bytes[i + k] & 0x3fu);
            }

            // Overlong forms fall below smallest: E0 80 80 decodes to 0, which is under 0x800.
            if (codePoint < smallest || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
                return false;

            i += extra + 1;
        }

        return true;
    }

    juce::String argumentsToJson (const juce::var& args)
    {
        // The arguments are laid out over several lines, with numbers written to at most 15
        // decimal places.
        return juce::JSON::toString (args, false, 15);
    }
} // namespace

juce::StringRef toString (CommandArgument argument) noexcept
{
    switch (argument)
    {
        case CommandArgument::componentId:    return "component-id";
        case CommandArgument::focusComponent: return "focus-component";
        case CommandArgument::keyCode:        return "key-code";
        case CommandArgument::modifiers:      return "modifiers";
        case CommandArgument::numClicks:      return "num-clicks";
        case CommandArgument::rootId:         return "root-id";
        case CommandArgument::skip:           return "skip";
        case CommandArgument::title:          return "title";
        case CommandArgument::value:          return "value";
        case CommandArgument::windowId:       return "window-id";
    }

    return "";
}

Command::Command (juce::String typeToUse, juce::Uuid uuidToUse, juce::var argsToUse)
    : type (std::move (typeToUse))
    , uuid (uuidToUse)
    , args (std::move (argsToUse))
{
}

Command Command::fromJson (const juce::String& json)
{
    // The framework's parser recurses once per level and misreads some texts past their end; the
    // document guards it against both, and nothing deeper than our own limit is a command.
    const trelvane::JsonDocument document (json);

    if (! document.parsedCorrectly())
        return {};

    const auto parsed = document.getDocumentElement().getElement();

    // JSON null parses to a void value, so it too gives the empty command.
    if (parsed.isVoid() || nestsDeeperThan (parsed, maximumNesting))
        return {};

    // For an array or a scalar these lookups give void, so the type is empty and the command fails
    // isValid.
    return { parsed["type"].toString(), juce::Uuid (parsed["uuid"].toString()), parsed["args"] };
}

Command Command::fromPayload (const void* data, size_t size)
{
    if (size == 0)
        return {};

    // The framework's decoder expects valid text; anything else is not a command.
    if (! isUtf8TextWithoutZero (static_cast<const unsigned char*> (data), size))
        return {};

    // The length is passed explicitly, so the decoder reads exactly the bytes that were checked.
    return fromJson (juce::String::fromUTF8 (static_cast<const char*> (data), static_cast<int> (size)));
}

juce::String Command::getArgument (const juce::Identifier& name) const
{
    return getArgumentAsVar (name).toString();
}

juce::String Command::getArgument (CommandArgument argument) const
{
    // For example, CommandArgument::numClicks looks up "num-clicks".
    return getArgument (juce::Identifier (juce::String (toString (argument))));
}

juce::var Command::getArgumentAsVar (const juce::Identifier& name) const
{
    // Arguments that are an array or a scalar have no named values, so every lookup gives void.
    if (auto* object = args.getDynamicObject())
        return object->getProperty (name);

    return {};
}

bool Command::isValid() const
{
    // A default-constructed command, which every failed parse returns, fails both tests.
    return type.isNotEmpty() && ! uuid.isNull();
}

juce::String Command::describe() const
{
    return "Type: " + type + "\r\n" + "Args: " + argumentsToJson (args) + "\r\n";
}

} // namespace trelvane::e2e

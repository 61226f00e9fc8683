#include "trelvane/e2e/Command.h"

namespace trelvane::e2e
{
namespace
{
    // The deepest nesting of arrays and objects outside strings, stopping early once past the
    // limit. The framework's parser recurses once per level.
    bool nestsDeeperThan (const juce::String& json, int limit)
    {
        int depth = 0;
        bool inString = false;
        bool escaped = false;

        for (auto p = json.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;

            if (inString)
            {
                if (escaped)
                    escaped = false;
                else if (c == '\\')
                    escaped = true;
                else if (c == '"')
                    inString = false;
            }
            else if (c == '"')
            {
                inString = true;
            }
            else if (c == '[' || c == '{')
            {
                if (++depth > limit)
                    return true;
            }
            else if (c == ']' || c == '}')
            {
                --depth;
            }
        }

        return false;
    }

    juce::String argumentsToJson (const juce::var& args)
    {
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
    if (nestsDeeperThan (json, maximumNesting))
        return {};

    const auto parsed = juce::JSON::parse (json);

    if (parsed.isVoid())
        return {};

    return { parsed["type"].toString(), juce::Uuid (parsed["uuid"].toString()), parsed["args"] };
}

Command Command::fromPayload (const void* data, size_t size)
{
    if (size == 0)
        return {};

    // The framework's decoder expects valid text; anything else is not a command.
    if (! juce::CharPointer_UTF8::isValidString (static_cast<const char*> (data), static_cast<int> (size)))
        return {};

    return fromJson (juce::String::fromUTF8 (static_cast<const char*> (data), static_cast<int> (size)));
}

juce::String Command::getArgument (const juce::Identifier& name) const
{
    return getArgumentAsVar (name).toString();
}

juce::String Command::getArgument (CommandArgument argument) const
{
    return getArgument (juce::Identifier (juce::String (toString (argument))));
}

juce::var Command::getArgumentAsVar (const juce::Identifier& name) const
{
    if (auto* object = args.getDynamicObject())
        return object->getProperty (name);

    return {};
}

bool Command::isValid() const
{
    return type.isNotEmpty() && ! uuid.isNull();
}

juce::String Command::describe() const
{
    return "Type: " + type + "\r\n" + "Args: " + argumentsToJson (args) + "\r\n";
}

} // namespace trelvane::e2e

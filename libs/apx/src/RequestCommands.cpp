/*
 * Dispatches automation commands by their dynamic type. handle looks up the std::any's type in a
 * fixed table; each entry casts the request back to its concrete command, calls the matching typed
 * function with the device and app space, and wraps the typed result in a std::any. App-space
 * commands check the member name before reading or writing, while device commands pass through to
 * the Pal::Device.
 */
#include <apx/RequestCommands.h>
#include <apx/Metadata.h>

#include <juce_core/juce_core.h>

namespace apx
{

namespace commandHandler
{
    namespace
    {
        // Type-erases a typed handler. Called through handle, the any_cast cannot fail, because
        // the table key is the very type being cast to. An error from the typed function is passed
        // on unchanged, and a void result becomes an empty std::any.
        template <typename Command, typename Value>
        Handler makeHandlerFor (ada::Result<Value> (*typed) (Pal::Device&, AppSpace&, const Command&))
        {
            return Handler { [typed] (Pal::Device& device, AppSpace& appSpace,
                                      const std::any& request) -> ada::Result<std::any>
                             {
                                 auto result = typed (device, appSpace, std::any_cast<const Command&> (request));
                                 if (! result)
                                     return std::unexpected (result.error());
                                 if constexpr (std::is_void_v<Value>)
                                     return std::any {};
                                 else
                                     return std::any (std::move (*result));
                             } };
        }

        // Command is deduced from the function's parameter, so the key and the cast in
        // makeHandlerFor always name the same type.
        template <typename Command, typename Value>
        std::pair<const std::type_index, Handler> entry (ada::Result<Value> (*typed) (Pal::Device&, AppSpace&,
                                                                                      const Command&))
        {
            return { std::type_index (typeid (Command)), makeHandlerFor (typed) };
        }

        // An absent index and an empty one are passed on alike, as an empty Index.
        appspace::Index toIndex (const std::optional<std::vector<std::int32_t>>& index)
        {
            if (! index)
                return {};
            return { index->begin(), index->end() };
        }
    } // namespace

    AppSpaceMemberDoesNotExist::AppSpaceMemberDoesNotExist (const std::string& memberName)
        : ada::Exception (memberName + " is not a member of the App Space")
    {
    }

    // One entry per command type; a command type missing here makes handle answer NotImplemented.
    // If a key appeared twice, only the first handler would be kept.
    const std::unordered_map<std::type_index, Handler> handlers {
        entry (&getAppSpaceMember), entry (&setAppSpaceMember), entry (&getAppSpaceMemberNames), entry (&getBufferSize),
        entry (&setBufferSize),     entry (&getMixerLevel),     entry (&setMixerLevel),
    };

    ada::Result<std::string> getAppSpaceMember (Pal::Device&, AppSpace& appSpace,
                                                const commands::GetAppSpaceMember& command)
    {
        if (! appSpace.hasMember (command.memberName))
            return ada::result::error (AppSpaceMemberDoesNotExist (command.memberName));

        auto value = appSpace.get<juce::var> (command.memberName, toIndex (command.index));
        if (! value)
            return std::unexpected (value.error());
        // The value is rendered as JSON text spread over several lines (allOnOneLine is false),
        // with at most 15 decimal places.
        return juce::JSON::toString (*value, false, 15).toStdString();
    }

    ada::Result<void> setAppSpaceMember (Pal::Device&, AppSpace& appSpace, const commands::SetAppSpaceMember& command)
    {
        if (! appSpace.hasMember (command.memberName))
            return ada::result::error (AppSpaceMemberDoesNotExist (command.memberName));

        // The text comes from the automation link: it is checked before the framework's reader sees it.
        if (const auto problem = metadata::checkJsonText (command.value.data(), command.value.size()))
            return ada::result::error ("value " + *problem);
        // fromString answers a void var when the text does not parse, which is why the result is
        // tested below.
        const auto value = juce::JSON::fromString (
            juce::String::fromUTF8 (command.value.data(), static_cast<int> (command.value.size())));
        if (value.isVoid())
            return ada::result::error ("value is not valid JSON");

        // A failed write is returned as is, and nothing is saved to flash.
        if (auto written = appSpace.set (command.memberName, value, toIndex (command.index)); ! written)
            return written;

        // The flash save's result is discarded: once the in-memory write has succeeded, the
        // command succeeds.
        if (command.saveToFlash)
            (void)appSpace.saveToFlashImmediate();
        return {};
    }

    ada::Result<std::vector<std::string>> getAppSpaceMemberNames (Pal::Device&, AppSpace& appSpace,
                                                                  const commands::GetAppSpaceMemberNames&)
    {
        std::vector<std::string> names;
        for (const auto& name : appSpace.getMemberNames())
            names.push_back (name.toStdString());
        return names;
    }

    ada::Result<std::uint32_t> getBufferSize (Pal::Device& device, AppSpace&, const commands::GetBufferSize&)
    {
        return device.getBufferSize();
    }

    ada::Result<void> setBufferSize (Pal::Device& device, AppSpace&, const commands::SetBufferSize& command)
    {
        // Both bounds are inclusive, so a size equal to the minimum or the maximum is accepted.
        if (command.bufferSize < device.getMinBufferSize())
            return ada::result::error ("requested buffer size is smaller than device can support");
        if (command.bufferSize > device.getMaxBufferSize())
            return ada::result::error ("requested buffer size is larger than device can support");

        device.setBufferSize (command.bufferSize);
        return {};
    }

    ada::Result<utils::Level> getMixerLevel (Pal::Device& device, AppSpace&, const commands::GetMixerLevel& command)
    {
        // Reads the single coefficient from mixerInputIndex to mixerOutputIndex and turns the raw
        // value into a Level.
        float value = 0.0f;
        device.getMixerCoeffs (command.mixerInputIndex, command.mixerOutputIndex, &value, 1);
        return utils::Level (value);
    }

    ada::Result<void> setMixerLevel (Pal::Device& device, AppSpace&, const commands::SetMixerLevel& command)
    {
        // The level is converted to gain before the single coefficient is written.
        const float value = command.level.toGain();
        device.setMixerCoeffs (command.mixerInputIndex, command.mixerOutputIndex, &value, 1);
        return {};
    }
} // namespace commandHandler

CommandHandler::CommandHandler (Pal::Device& d, AppSpace& space)
    : device (d)
    , appSpace (space)
{
}

ada::Result<std::any> CommandHandler::handle (const std::any& request) const
{
    // The lookup uses the stored object's exact type, so a request must hold a command type
    // itself, not a type derived from it or a pointer to it.
    const auto found = commandHandler::handlers.find (std::type_index (request.type()));
    if (found == commandHandler::handlers.end())
        return ada::result::error (ada::NotImplemented ("command not handled"));
    return found->second (device, appSpace, request);
}

} // namespace apx

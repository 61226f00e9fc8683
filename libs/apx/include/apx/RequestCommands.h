#pragma once

#include <ada/Errors.h>
#include <ada/Result.h>
#include <apx/AppSpace.h>
#include <pal/Device.h>
#include <utils/Level.h>

#include <any>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

/*  The commands a caller can pass through the device's generic `request`. */
namespace apx::commands
{

struct GetAppSpaceMember
{
    std::string memberName;
    std::optional<std::vector<std::int32_t>> index;
};

/** `value` holds one JSON value. */
struct SetAppSpaceMember
{
    std::string memberName;
    std::string value;
    std::optional<std::vector<std::int32_t>> index;
    bool saveToFlash = false;
};

struct GetAppSpaceMemberNames
{
};

struct GetBufferSize
{
};

struct SetBufferSize
{
    std::uint32_t bufferSize = 0;
};

struct GetMixerLevel
{
    std::uint32_t mixerOutputIndex = 0;
    std::uint32_t mixerInputIndex = 0;
};

struct SetMixerLevel
{
    std::uint32_t mixerOutputIndex = 0;
    std::uint32_t mixerInputIndex = 0;
    utils::Level level { 0.0f };
};

} // namespace apx::commands

namespace apx
{

/** Answers one request on one device with one app space, both owned by the caller. */
class CommandHandler
{
public:
    CommandHandler (Pal::Device& device, AppSpace& appSpace);

    /** The command's handler, or ada::NotImplemented "command not handled" for a type without one
        (an empty request included). */
    ada::Result<std::any> handle (const std::any& request) const;

private:
    Pal::Device& device;
    AppSpace& appSpace;
};

namespace commandHandler
{
    /** "<name> is not a member of the App Space" */
    class AppSpaceMemberDoesNotExist : public ada::Exception
    {
    public:
        explicit AppSpaceMemberDoesNotExist (const std::string& memberName);
    };

    /** Takes the command of its type out of the request and runs its typed handler; a value comes back
        in a std::any (none for a command without one). A plain class, so the table's iterators do not
        pick up the result type's comparison operators. */
    struct Handler
    {
        std::function<ada::Result<std::any> (Pal::Device&, AppSpace&, const std::any&)> function;

        ada::Result<std::any> operator() (Pal::Device& device, AppSpace& appSpace, const std::any& request) const
        {
            return function (device, appSpace, request);
        }
    };

    /** One entry per command type; built once, never changed. */
    extern const std::unordered_map<std::type_index, Handler> handlers;

    /** The member as JSON text; the whole member without an index. */
    ada::Result<std::string> getAppSpaceMember (Pal::Device&, AppSpace&, const commands::GetAppSpaceMember&);
    /** Errors: the member check, "value is not valid JSON" (JSON null included), the write's own. */
    ada::Result<void> setAppSpaceMember (Pal::Device&, AppSpace&, const commands::SetAppSpaceMember&);
    ada::Result<std::vector<std::string>> getAppSpaceMemberNames (Pal::Device&, AppSpace&,
                                                                  const commands::GetAppSpaceMemberNames&);
    ada::Result<std::uint32_t> getBufferSize (Pal::Device&, AppSpace&, const commands::GetBufferSize&);
    /** The device's minimum and maximum are inclusive bounds. */
    ada::Result<void> setBufferSize (Pal::Device&, AppSpace&, const commands::SetBufferSize&);
    ada::Result<utils::Level> getMixerLevel (Pal::Device&, AppSpace&, const commands::GetMixerLevel&);
    ada::Result<void> setMixerLevel (Pal::Device&, AppSpace&, const commands::SetMixerLevel&);
} // namespace commandHandler

} // namespace apx

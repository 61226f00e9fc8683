/*
 * Maps channel type names to Channel::Type and looks channels up in a list by type or by name. The
 * name lookups reuse the filtered list of matches and take its first entry. findChannelPair
 * resolves two names to their ids in one step.
 */
#include "apx/ChannelSearch.h"

#include <map>

namespace ada
{

std::optional<Channel::Type> stringToAdaChannelType (const std::string& text)
{
    // Lookup is exact and case-sensitive, so "Analogue" or " adat" gives nullopt. The static map
    // is built once, on the first call.
    static const std::map<std::string, Channel::Type> types {
        { "analogue", Channel::Type::analogue }, { "headphones", Channel::Type::headphones },
        { "adat", Channel::Type::adat },         { "spdif", Channel::Type::spdif },
        { "host", Channel::Type::host },         { "mixer", Channel::Type::mixer },
        { "dsp", Channel::Type::dsp },
    };

    if (const auto it = types.find (text); it != types.end())
        return it->second;
    return std::nullopt;
}

std::vector<Channel> getChannelsMatchingType (const std::vector<Channel>& channels, Channel::Type type)
{
    return filterChannels (channels, [type] (const Channel& c) { return c.type == type; });
}

std::vector<Channel> getChannelsMatchingName (const std::vector<Channel>& channels, const std::string& name)
{
    return filterChannels (channels, [&name] (const Channel& c) { return c.name == name; });
}

// When several channels share the name, the first match in list order wins.
std::optional<Channel> findChannelByName (const std::vector<Channel>& channels, const std::string& name)
{
    auto matching = getChannelsMatchingName (channels, name);
    if (matching.empty())
        return std::nullopt;
    return matching.front();
}

std::optional<std::pair<ChannelId, ChannelId>> findChannelPair (const std::string& firstName,
                                                                const std::string& secondName,
                                                                const std::vector<Channel>& channels)
{
    const auto first = findChannelByName (channels, firstName);
    const auto second = findChannelByName (channels, secondName);
    // If either name is missing, the whole pair is nullopt. Two equal names give the same id
    // twice.
    if (! first || ! second)
        return std::nullopt;
    return std::pair { first->id, second->id };
}

} // namespace ada

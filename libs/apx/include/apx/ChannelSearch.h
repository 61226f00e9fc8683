#pragma once

#include <ada/DeviceTypes.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

/*  Searches over channel lists. Results keep the order of the input and copy the channels. */
namespace ada
{

/** The channel type of a type text ("analogue", "headphones", "adat", "spdif", "host", "mixer", "dsp";
    exact case), or none. */
std::optional<Channel::Type> stringToAdaChannelType (const std::string& text);

template <typename Predicate>
std::vector<Channel> filterChannels (const std::vector<Channel>& channels, Predicate&& predicate)
{
    std::vector<Channel> result;
    for (const auto& channel : channels)
        if (predicate (channel))
            result.push_back (channel);
    return result;
}

std::vector<Channel> getChannelsMatchingType (const std::vector<Channel>& channels, Channel::Type type);
std::vector<Channel> getChannelsMatchingName (const std::vector<Channel>& channels, const std::string& name);
std::optional<Channel> findChannelByName (const std::vector<Channel>& channels, const std::string& name);

/** The ids of the two named channels (each the first of its name); none unless both are there. */
std::optional<std::pair<ChannelId, ChannelId>> findChannelPair (const std::string& firstName,
                                                                const std::string& secondName,
                                                                const std::vector<Channel>& channels);

} // namespace ada

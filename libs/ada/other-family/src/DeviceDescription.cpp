/*
 * Builds a device description from an APX metadata document. The constructor reads the product
 * name, channel lists, mixes and sample rates once. It also builds a per-input map from each
 * control identifier to the app-space member and optional index behind it. Accessors return the
 * stored values. The lookup methods search that map in three directions: from a channel and
 * control id to a field, from a field to the channels that use it, and from a field to the first
 * control id that names it.
 */
#include "ada/other-family/DeviceDescription.h"

#include <algorithm>

namespace ada::ardentis4thGen
{

// A missing member or index leaves that part of the field at its default. A present index goes
// through juce::var's int conversion.
DeviceSpecification::AppSpaceField getAppSpaceFieldFromVar (const juce::var& entry)
{
    DeviceSpecification::AppSpaceField field;

    if (const auto& member = entry[metadata::channels::member]; ! member.isVoid())
        field.member = member.toString().toStdString();

    if (const auto& index = entry[metadata::channels::index]; ! index.isVoid())
        field.index = static_cast<int> (index);

    return field;
}

// Gives an empty map when the entry has no controls object or that value is not an object.
DeviceSpecification::ControlMap buildControlMapFromInputData (const juce::var& inputEntry)
{
    DeviceSpecification::ControlMap controls;

    auto* object = inputEntry[metadata::channels::controls].getDynamicObject();
    if (object == nullptr)
        return controls;

    for (const auto& property : object->getProperties())
        controls.try_emplace (property.name.toString().toStdString(), getAppSpaceFieldFromVar (property.value));

    return controls;
}

DeviceSpecification::InputControlMap
buildAppSpaceInputControlMapFromMetadata (const std::vector<Channel>& inputChannels,
                                          const apx::metadata::Metadata& metadata)
{
    DeviceSpecification::InputControlMap map;

    // Walk the entries with the channel list's own conversion, so each entry is keyed by the channel it
    // produced rather than by its position among entries the list may have dropped.
    ChannelId counter { 0 };
    // Only entries that convert to a channel are considered. counter is handed to each conversion
    // in turn, so skipped entries still share it with the channel list's own reading.
    for (const auto& entry : apx::metadata::getSources (metadata))
    {
        const auto channel = apx::metadata::convertChannel (entry, counter);
        if (! channel)
            continue;

        // Entries whose channel id is not among the described inputs are skipped, so the map only
        // holds controls for channels the description reports.
        const auto known = std::ranges::any_of (inputChannels, [&] (const Channel& c) { return c.id == channel->id; });
        if (known)
            map.try_emplace (channel->id.index(), buildControlMapFromInputData (entry));
    }

    return map;
}

// inputControlMap is built from inputChannels, so inputChannels must be declared before it in the
// class. Members initialise in declaration order, not in the order of this list.
DeviceSpecification::DeviceSpecification (const apx::metadata::Metadata& metadata)
    : productName (apx::metadata::getProductName (metadata))
    , inputChannels (apx::metadata::getInputChannels (metadata))
    , outputChannels (apx::metadata::getOutputChannels (metadata))
    , mixes (apx::metadata::getMixes (metadata))
    , inputControlMap (buildAppSpaceInputControlMapFromMetadata (inputChannels, metadata))
    , availableSampleRates (apx::metadata::getAvailableSampleRates (metadata))
{
}

std::optional<std::string> DeviceSpecification::getProductName() const
{
    return productName;
}

std::vector<Channel> DeviceSpecification::getInputChannels() const
{
    return inputChannels;
}

std::vector<Channel> DeviceSpecification::getOutputChannels() const
{
    return outputChannels;
}

// Rebuilds each Mix from id, name, left and right only. The stereo mix index is reported
// separately by getMixIndexMap.
std::vector<Mix> DeviceSpecification::getMixes() const
{
    std::vector<Mix> result;
    result.reserve (mixes.size());
    for (const auto& mix : mixes)
        result.push_back ({ mix.id, mix.name, mix.left, mix.right });
    return result;
}

// A repeated mix id keeps the first stereo mix index.
std::map<MixId, apx::StereoMixIndex> DeviceSpecification::getMixIndexMap() const
{
    std::map<MixId, apx::StereoMixIndex> result;
    for (const auto& mix : mixes)
        result.try_emplace (mix.id, mix.stereoMixIndex);
    return result;
}

std::vector<utils::Hertz> DeviceSpecification::getAvailableSampleRates() const
{
    return availableSampleRates;
}

// Both lookups must succeed. A channel with no controls, or one lacking controlId, gives nullopt.
// Example: ("air", input 0) returns the field stored for input 0's "air" entry.
std::optional<DeviceSpecification::AppSpaceField>
DeviceSpecification::getAppSpaceFieldForChannel (const std::string& controlId, const ChannelId& channel) const
{
    const auto controls = inputControlMap.find (channel.index());
    if (controls == inputControlMap.end())
        return std::nullopt;

    const auto field = controls->second.find (controlId);
    if (field == controls->second.end())
        return std::nullopt;

    return field->second;
}

std::vector<ChannelId> DeviceSpecification::getChannelsWhichUseAppSpaceField (const AppSpaceField& field) const
{
    std::vector<ChannelId> channels;
    for (const auto& [index, controls] : inputControlMap)
    {
        // A field matches when any of the channel's controls carries an equal field. Each matching
        // index is added once, rebuilt as a ChannelId with true as its second argument.
        const auto uses = std::ranges::any_of (controls, [&] (const auto& control) { return control.second == field; });
        if (uses)
            channels.emplace_back (index, true);
    }
    return channels;
}

std::optional<std::string>
DeviceSpecification::getControlIdentifierMatchingAppSpaceField (const AppSpaceField& field) const
{
    // Returns the first control id, in map iteration order, whose field equals the given one.
    // Other channels or ids sharing that field are not reported.
    for (const auto& [index, controls] : inputControlMap)
        for (const auto& [controlId, controlField] : controls)
            if (controlField == field)
                return controlId;

    return std::nullopt;
}

} // namespace ada::ardentis4thGen

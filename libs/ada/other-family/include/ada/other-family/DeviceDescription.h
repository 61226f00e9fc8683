#pragma once

#include <ada/DeviceTypes.h>
#include <apx/Metadata.h>
#include <utils/Hertz.h>

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ada::ardentis4thGen
{

namespace metadata::channels
{
    /** Keys of an input entry's control map in the device section of the metadata. */
    inline const juce::Identifier controls { "controls" };
    inline const juce::Identifier member { "member" };
    inline const juce::Identifier index { "index" };
} // namespace metadata::channels

/** The fourth generation's parsed copy of the device section of its metadata: what the strategy asks again and
    again (names, channel lists, mixes, rates) and, per input channel, which app-space element carries each of
    its front-panel controls.

    Built once by the strategy, owned by value and never changed afterwards, so it needs no lock; it lives on the
    owning device's task thread and keeps no reference to the metadata. */
class DeviceSpecification
{
public:
    /** The place of one control in the app space. */
    struct AppSpaceField
    {
        /** Empty when the entry names no member. */
        std::string member;
        /** The element in the member's first dimension; 0 when the entry names none. */
        int index = 0;

        bool operator== (const AppSpaceField&) const = default;
    };

    /** Control id ("phantom-power", "preamp-gain", ...) to its field. */
    using ControlMap = std::map<std::string, AppSpaceField>;
    /** Input channel index to that channel's controls. */
    using InputControlMap = std::map<int, ControlMap>;

    explicit DeviceSpecification (const apx::metadata::Metadata& metadata);

    std::optional<std::string> getProductName() const;
    std::vector<Channel> getInputChannels() const;
    std::vector<Channel> getOutputChannels() const;
    std::vector<Mix> getMixes() const;
    /** Each mix's pair of mixer outputs; of two mixes with one id, the first wins. */
    std::map<MixId, apx::StereoMixIndex> getMixIndexMap() const;
    std::vector<utils::Hertz> getAvailableSampleRates() const;

    /** The field of a control on an input channel; none when the channel has no such control. Only the
        channel's index is looked at. */
    std::optional<AppSpaceField> getAppSpaceFieldForChannel (const std::string& controlId,
                                                             const ChannelId& channel) const;

    /** The input channels with a control on this field, in ascending order, each once. */
    std::vector<ChannelId> getChannelsWhichUseAppSpaceField (const AppSpaceField& field) const;

    /** The control id on this field, from the lowest channel and the lowest control id; none when unused. */
    std::optional<std::string> getControlIdentifierMatchingAppSpaceField (const AppSpaceField& field) const;

private:
    std::optional<std::string> productName;
    std::vector<Channel> inputChannels;
    std::vector<Channel> outputChannels;
    std::vector<apx::Mix> mixes;
    InputControlMap inputControlMap;
    std::vector<utils::Hertz> availableSampleRates;
};

/** One control entry: "member" as text, "index" as an integer. */
DeviceSpecification::AppSpaceField getAppSpaceFieldFromVar (const juce::var& entry);

/** The "controls" object of one input entry; an entry without one has no controls. A repeated control id keeps
    its first field. */
DeviceSpecification::ControlMap buildControlMapFromInputData (const juce::var& inputEntry);

/** Every input entry's controls, keyed by the index of the input channel that entry produced. An entry that
    produced no channel (a type the channel list does not know) has no map, so it cannot shift the controls of
    the inputs after it; a channel missing from the given list is not keyed either. */
DeviceSpecification::InputControlMap
buildAppSpaceInputControlMapFromMetadata (const std::vector<Channel>& inputChannels,
                                          const apx::metadata::Metadata& metadata);

} // namespace ada::ardentis4thGen

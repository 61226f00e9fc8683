/*
 * Defines the channel display names, the name maps behind both role types, the supported product
 * ids and one mixer layout per product. Each layout lists the mono or stereo input channels and
 * the stereo mix pairs each one is routed to. getMixerLayoutForPid picks one layout by product id.
 */
#include "device/DeviceConstants.h"

namespace kalmora::deviceConstants
{

// Passed through translate while no translation is installed yet, so each stays the English text.
const juce::String hostPreampChannelName = juce::translate ("Host");
const juce::String guestPreampChannelName = juce::translate ("Guest");
// The mixer host and guest names are the preamp names themselves.
const juce::String hostMixerChannelName = hostPreampChannelName;
const juce::String guestMixerChannelName = guestPreampChannelName;
const juce::String loopback1ChannelName = juce::translate ("Loopback 1");
const juce::String loopback2ChannelName = juce::translate ("Loopback 2");
const juce::String auxChannelName = juce::translate ("Aux");
const juce::String bluetoothChannelName = juce::translate ("Bluetooth");
const juce::String showMixChannelName = juce::translate ("Show Mix");

} // namespace kalmora::deviceConstants

namespace kalmora
{

// Here rather than beside the roles: in one file the name constants above are sure to be made first.
const std::unordered_map<PreampRole::RoleVariant, juce::String> PreampRole::m_namesMap {
    { PreampRole::host, deviceConstants::hostPreampChannelName },
    { PreampRole::guest, deviceConstants::guestPreampChannelName },
};

// Seven entries, so MixerChannelRole::fromIndex accepts 0 to 6.
const std::unordered_map<MixerChannelRole::RoleVariant, juce::String> MixerChannelRole::m_namesMap {
    { MixerChannelRole::host, deviceConstants::hostPreampChannelName },
    { MixerChannelRole::guest, deviceConstants::guestPreampChannelName },
    { MixerChannelRole::loopback1, deviceConstants::loopback1ChannelName },
    { MixerChannelRole::loopback2, deviceConstants::loopback2ChannelName },
    { MixerChannelRole::aux, deviceConstants::auxChannelName },
    { MixerChannelRole::bluetooth, deviceConstants::bluetoothChannelName },
    { MixerChannelRole::showMix, deviceConstants::showMixChannelName },
};

} // namespace kalmora

namespace kalmora::deviceConstants
{

// The only product ids KalmoraDeviceSupport lets the device library accept.
const std::unordered_set<unsigned int> supportedPids { ada::kalmoraOneProductId, ada::kalmoraTwoProductId };

DeviceType getDeviceTypeForPid (unsigned int productId) noexcept
{
    // Any id other than ada::kalmoraTwoProductId, including an unsupported one, is treated as
    // kalmoraOne.
    return productId == ada::kalmoraTwoProductId ? kalmoraTwo : kalmoraOne;
}

MixerLayout getKalmoraOneMixerLayout()
{
    // This layout has no guest or bluetooth input. Its show mix input on channels 6 and 7 feeds
    // only the stereo mix 6/7, while the other inputs feed mixes among 0/1, 2/3 and 4/5.
    static constexpr std::array<int, 2> showMix { 6, 7 };

    MixerLayout layout;
    layout.addInputChannel (MixerChannelRole::host, MixerLayout::InputChannel (0))
        .routeToStereoMixes ({ { 0, 1 }, { 2, 3 }, { 4, 5 } });
    // Aux skips mix 2/3 and loopback 1 skips mix 4/5.
    layout.addInputChannel (MixerChannelRole::aux, MixerLayout::InputChannel (1))
        .routeToStereoMixes ({ { 0, 1 }, { 4, 5 } });
    layout.addInputChannel (MixerChannelRole::loopback1, MixerLayout::InputChannel (2, 3))
        .routeToStereoMixes ({ { 0, 1 }, { 2, 3 } });
    layout.addInputChannel (MixerChannelRole::loopback2, MixerLayout::InputChannel (4, 5))
        .routeToStereoMixes ({ { 0, 1 }, { 2, 3 }, { 4, 5 } });
    layout.addInputChannel (MixerChannelRole::showMix, MixerLayout::InputChannel (6, 7)).routeToStereoMix (showMix);
    return layout;
}

MixerLayout getKalmoraTwoMixerLayout()
{
    // Twelve input channels here: the show mix input on 10 and 11 feeds only mix 8/9, and every
    // other input feeds some of 0/1, 2/3, 4/5 and 6/7.
    static constexpr std::array<int, 2> showMix { 8, 9 };

    MixerLayout layout;
    layout.addInputChannel (MixerChannelRole::host, MixerLayout::InputChannel (0))
        .routeToStereoMixes ({ { 0, 1 }, { 2, 3 }, { 4, 5 }, { 6, 7 } });
    layout.addInputChannel (MixerChannelRole::guest, MixerLayout::InputChannel (1))
        .routeToStereoMixes ({ { 0, 1 }, { 2, 3 }, { 4, 5 }, { 6, 7 } });
    layout.addInputChannel (MixerChannelRole::aux, MixerLayout::InputChannel (2, 3))
        .routeToStereoMixes ({ { 0, 1 }, { 4, 5 }, { 6, 7 } });
    // Bluetooth skips mix 4/5, aux skips 2/3 and loopback 1 skips 6/7.
    layout.addInputChannel (MixerChannelRole::bluetooth, MixerLayout::InputChannel (4, 5))
        .routeToStereoMixes ({ { 0, 1 }, { 2, 3 }, { 6, 7 } });
    layout.addInputChannel (MixerChannelRole::loopback1, MixerLayout::InputChannel (6, 7))
        .routeToStereoMixes ({ { 0, 1 }, { 2, 3 }, { 4, 5 } });
    layout.addInputChannel (MixerChannelRole::loopback2, MixerLayout::InputChannel (8, 9))
        .routeToStereoMixes ({ { 0, 1 }, { 2, 3 }, { 4, 5 }, { 6, 7 } });
    layout.addInputChannel (MixerChannelRole::showMix, MixerLayout::InputChannel (10, 11)).routeToStereoMix (showMix);
    return layout;
}

MixerLayout getMixerLayoutForPid (unsigned int productId)
{
    // Unknown ids get the kalmoraOne layout, through getDeviceTypeForPid.
    return getDeviceTypeForPid (productId) == kalmoraTwo ? getKalmoraTwoMixerLayout() : getKalmoraOneMixerLayout();
}

} // namespace kalmora::deviceConstants

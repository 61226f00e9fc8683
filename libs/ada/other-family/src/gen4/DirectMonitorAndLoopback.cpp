/*
 * Controls direct monitoring, the standalone and video-call flags, and whether the loopback mix
 * mirrors the direct monitor mix, all through members of the device's app space. Direct monitoring
 * keeps two members: the live state, and a remembered mode. Turning monitoring back on reuses the
 * remembered mode. Changing the mode while monitoring is off only updates the remembered mode.
 * Before the mirror flag is written, the loopback mix is rewritten, either from the direct mix's
 * state or to a default with the two USB sources at unity. When the mode changes, listeners are
 * told the forced pans of the direct mix, and of the loopback mix when it mirrors.
 */
#include "ada/other-family/Ardentis4thGenApxDeviceStrategy.h"

#include "gen4/Gen4Errors.h"
#include "gen4/Gen4Names.h"

#include <ada/apx-device/StrategyHelpers.h>
#include <apx/ChannelSearch.h>

#include <algorithm>

namespace ada
{

namespace
{
    // Channel names matched by findChannelPair to pick the left and right USB channels out of a
    // channel list.
    const std::string usbSourceLeft { "USB 1" };
    const std::string usbSourceRight { "USB 2" };
    constexpr float unityDb = 0.0f;

    // Wraps the member's name in the device-wide "not supported" error, used when the app space
    // lacks the member an operation needs.
    std::unexpected<Error> featureNotSupported (const juce::String& memberName)
    {
        return result::error<FeatureNotSupportedOnDevice> (memberName.toStdString());
    }

    /** The value the device stores for a remembered mode: anything but stereo is mono. */
    int storedMode (DirectMonitorMode mode)
    {
        // For example, a stereo mode is stored as stereo's value, and every other enumerator is
        // stored as mono's value.
        return mode == DirectMonitorMode::stereo ? static_cast<int> (DirectMonitorMode::stereo)
                                                 : static_cast<int> (DirectMonitorMode::mono);
    }

    // Accepts only the two values storedMode can produce, so a stray or zero remembered value is
    // rejected.
    bool isStoredMode (int value)
    {
        return value == static_cast<int> (DirectMonitorMode::mono) ||
               value == static_cast<int> (DirectMonitorMode::stereo);
    }
} // namespace

//==============================================================================
// Free functions

void updatePreviouslySelectedDirectMonitorMode (apx::AppSpace& appSpace, DirectMonitorMode mode)
{
    // A refused write or flash save is only logged, so callers cannot learn whether the mode was
    // remembered. The save is deferred rather than immediate.
    logIfWriteRefused (
        appSpace.set<int> (appSpaceMember::previouslySelectedDirectMonitorMode, storedMode (mode), firstElement),
        appSpaceMember::previouslySelectedDirectMonitorMode);
    logIfSaveRefused (appSpace.saveToFlashDeferred(), appSpaceMember::previouslySelectedDirectMonitorMode);
}

MixState createEmptyMix (int count)
{
    // A negative count would turn into a huge size_t, so it throws std::length_error before any
    // allocation.
    if (count < 0)
        throw std::length_error ("createEmptyMix: negative count");
    return MixState (static_cast<std::size_t> (count), a4gmixer::ChannelParams {});
}

std::optional<std::pair<ChannelId, ChannelId>> findUsbSourceIds (const std::vector<Channel>& channels)
{
    // Finds the left and right USB channels by name in the given list.
    return findChannelPair (usbSourceLeft, usbSourceRight, channels);
}

std::optional<std::pair<ChannelId, ChannelId>> findUsbDestinationIds (const std::vector<Channel>& channels)
{
    return findChannelPair (usbSourceLeft, usbSourceRight, channels);
}

// Takes the routings by value and returns the edited copy, leaving the caller's list untouched.
std::optional<std::vector<Routing>> withDestinationsSwapped (std::vector<Routing> routings,
                                                             const std::pair<ChannelId, ChannelId>& destinations)
{
    // Finds the first routing whose destination is the given channel.
    const auto routedTo = [&] (ChannelId destination)
    {
        return std::find_if (routings.begin(), routings.end(),
                             [&] (const Routing& routing) { return routing.destination == destination; });
    };

    const auto firstRouting = routedTo (destinations.first);
    const auto secondRouting = routedTo (destinations.second);
    // If either destination has no routing, returns nothing rather than a half-swapped list.
    if (firstRouting == routings.end() || secondRouting == routings.end())
        return std::nullopt;

    // Exchanges the two destinations, so each source now feeds the other output. If both
    // destinations are the same, both searches find the same routing and the swap changes nothing.
    std::swap (firstRouting->destination, secondRouting->destination);
    return routings;
}

//==============================================================================
// Direct monitoring

Result<bool> Ardentis4thGenApxDeviceStrategy::getMsdMode() const
{
    return space.get<bool> (appSpaceMember::msdMode, firstElement);
}

Result<void> Ardentis4thGenApxDeviceStrategy::setDirectMonitor (DirectMonitor directMonitor)
{
    // Only a device whose app space has the live direct-monitor member supports this.
    if (! space.hasMember (appSpaceMember::directMonitor))
        return featureNotSupported (appSpaceMember::directMonitor);

    // Mono and stereo are kept as they are. Every other value collapses to off.
    const auto value = directMonitor == DirectMonitor::mono || directMonitor == DirectMonitor::stereo
                           ? static_cast<int> (directMonitor)
                           : static_cast<int> (DirectMonitor::off);
    logIfWriteRefused (space.set<int> (appSpaceMember::directMonitor, value, firstElement),
                       appSpaceMember::directMonitor);

    // Only an active mode is remembered, so switching off keeps the last mono or stereo choice for
    // the next enable. The write's own outcome is logged and the call still succeeds.
    if (value != static_cast<int> (DirectMonitor::off))
        updatePreviouslySelectedDirectMonitorMode (space, static_cast<DirectMonitorMode> (value));
    return {};
}

Result<void> Ardentis4thGenApxDeviceStrategy::setDirectMonitorEnabled (bool enabled)
{
    if (! space.hasMember (appSpaceMember::directMonitor))
        return featureNotSupported (appSpaceMember::directMonitor);

    // Disabling goes through setDirectMonitor, which leaves the remembered mode untouched.
    if (! enabled)
        return setDirectMonitor (DirectMonitor::off);

    // A remembered 0 (or any stray value) would leave monitoring off while "on" was asked for.
    const auto remembered = space.get<int> (appSpaceMember::previouslySelectedDirectMonitorMode, firstElement);
    // For example, a remembered stereo value is restored as stereo, while a missing, zero or stray
    // value falls back to mono.
    const auto mode = remembered && isStoredMode (*remembered) ? *remembered : static_cast<int> (DirectMonitor::mono);
    logIfWriteRefused (space.set<int> (appSpaceMember::directMonitor, mode, firstElement),
                       appSpaceMember::directMonitor);
    return {};
}

Result<void> Ardentis4thGenApxDeviceStrategy::setDirectMonitorMode (DirectMonitorMode mode)
{
    // This checks the remembered-mode member, not the live one. A device without a remembered mode
    // reports the feature as unsupported.
    if (! space.hasMember (appSpaceMember::previouslySelectedDirectMonitorMode))
        return featureNotSupported (appSpaceMember::previouslySelectedDirectMonitorMode);

    // The choice is always remembered, even while monitoring is off.
    updatePreviouslySelectedDirectMonitorMode (space, mode);

    // The live state is written only when monitoring is currently on. A failed read counts as off,
    // so only the remembered mode changes.
    if (getDirectMonitorEnabled().value_or (false))
        logIfWriteRefused (space.set<int> (appSpaceMember::directMonitor, storedMode (mode), firstElement),
                           appSpaceMember::directMonitor);
    return {};
}

//==============================================================================
// Standalone and video-call modes

Result<void> Ardentis4thGenApxDeviceStrategy::setStandaloneMode (bool enabled)
{
    // Unlike the other settings, this one is saved to flash at once rather than deferred. Both
    // outcomes are only logged, and the call reports success.
    logIfWriteRefused (space.set<bool> (appSpaceMember::standaloneMode, enabled, firstElement),
                       appSpaceMember::standaloneMode);
    logIfSaveRefused (space.saveToFlashImmediate(), appSpaceMember::standaloneMode);
    return {};
}

Result<bool> Ardentis4thGenApxDeviceStrategy::getStandaloneMode() const
{
    return space.get<bool> (appSpaceMember::standaloneMode, firstElement);
}

Result<void> Ardentis4thGenApxDeviceStrategy::setVideoCallModeEnabled (bool enabled)
{
    // A refused write is returned as it is, before any save is tried. Otherwise the deferred
    // save's result becomes the call's result.
    if (auto written = space.set<bool> (appSpaceMember::videoCallModeEnabled, enabled, firstElement); ! written)
        return written;
    return space.saveToFlashDeferred();
}

Result<bool> Ardentis4thGenApxDeviceStrategy::getVideoCallModeEnabled() const
{
    // A missing member reports "not supported" instead of passing on a read failure.
    if (! space.hasMember (appSpaceMember::videoCallModeEnabled))
        return featureNotSupported (appSpaceMember::videoCallModeEnabled);
    return space.get<bool> (appSpaceMember::videoCallModeEnabled, firstElement);
}

//==============================================================================
// Loopback

Result<void> Ardentis4thGenApxDeviceStrategy::setLoopbackMirrorsDirectMonitorMix (bool mirrors)
{
    if (! space.hasMember (appSpaceMember::loopbackMirrorsDirectMonitorMix))
        return featureNotSupported (appSpaceMember::loopbackMirrorsDirectMonitorMix);

    // The loopback mix is brought into shape first, so the flag never claims a mix the device does not have.
    if (auto mixed = mirrors ? updateLoopbackMixFromDirectMonitorMix() : setLoopbackMixToDefault(); ! mixed)
        return mixed;

    // The flag is written only after the mix step succeeds. If the mix fails, the flag keeps its
    // old value.
    if (auto written = space.set<bool> (appSpaceMember::loopbackMirrorsDirectMonitorMix, mirrors, firstElement);
        ! written)
        return written;
    return space.saveToFlashDeferred();
}

Result<MixState> Ardentis4thGenApxDeviceStrategy::getDefaultLoopbackMix() const
{
    // The mix size is the input dimension of the stored mixer state.
    const auto count = getNumberOfChannelsInMix (space);
    if (! count)
        return std::unexpected (count.error());

    // Every input keeps its default-constructed parameters except the two USB sources.
    auto mix = createEmptyMix (*count);

    const auto sources = findUsbSourceIds (deviceDescription.getInputChannels());
    if (! sources)
        return result::error ("USB sources could not be found");

    // An input the mix does not have would be written past its end.
    const auto inMix = [&] (const std::optional<int>& index) { return index && *index >= 0 && *index < *count; };
    const auto left = toMixerInputIndex (sources->first);
    const auto right = toMixerInputIndex (sources->second);
    if (! inMix (left) || ! inMix (right))
        return result::error ("Mixer indices could not be found for USB sources");

    // For example, with 8 inputs and USB feeding mixer inputs 4 and 5, those two elements get 0 dB
    // and the other six keep their defaults.
    mix[static_cast<std::size_t> (*left)].levelDb = unityDb;
    mix[static_cast<std::size_t> (*right)].levelDb = unityDb;
    return mix;
}

Result<void> Ardentis4thGenApxDeviceStrategy::updateLoopbackMixFromDirectMonitorMix()
{
    const auto mixes = deviceDescription.getMixes();
    const auto loopback = findLoopbackMix (mixes);
    if (! loopback)
        return result::error ("Loopback mix could not be found");
    const auto direct = findDirectMix (mixes);
    if (! direct)
        return result::error ("Direct mix could not be found");

    // The direct monitor mix's state already carries its forced pans.
    const auto state = getMixState (direct->id);
    if (! state)
        return std::unexpected (state.error());
    return setDeviceMixerParams (device, *state, loopback->id);
}

Result<void> Ardentis4thGenApxDeviceStrategy::setLoopbackMixToDefault()
{
    // The loopback mix is looked up first, so a device without one fails before the default mix is
    // built.
    const auto loopback = findLoopbackMix (deviceDescription.getMixes());
    if (! loopback)
        return result::error ("Loopback mix could not be found");

    const auto mix = getDefaultLoopbackMix();
    if (! mix)
        return std::unexpected (mix.error());
    return setDeviceMixerParams (device, *mix, loopback->id);
}

void Ardentis4thGenApxDeviceStrategy::notifyListenersOfUpdatedDirectMonitorPanPositions (DirectMonitorMode mode)
{
    // Without a direct mix there is nothing to report, so it returns silently.
    const auto mixes = deviceDescription.getMixes();
    const auto direct = findDirectMix (mixes);
    if (! direct)
        return;

    const auto loopback = findLoopbackMix (mixes);
    // Loopback listeners are told only if the device has a loopback mix and the mirror flag reads
    // true. A failed read counts as false.
    const auto mirrored =
        loopback && space.get<bool> (appSpaceMember::loopbackMirrorsDirectMonitorMix, firstElement).value_or (false);

    for (const auto& source : getMonoSources())
    {
        // Sources that are not routed to the mixer are skipped, so no listener hears about a
        // channel it cannot address.
        if (! validateMixerArguments (direct->id, source.id))
            continue;

        // The pan comes from the requested mode, not from the state stored in the app space.
        const auto pan = getDirectMixPanPosition (source.id, mode);
        notifyListeners (&DeviceListener::onMixerPanChanged, direct->id, source.id, pan);
        if (mirrored)
            notifyListeners (&DeviceListener::onMixerPanChanged, loopback->id, source.id, pan);
    }
}

} // namespace ada

/*
 * Device strategy for fourth-generation devices, which supply their own metadata. The metadata is
 * fetched at construction, and a DeviceSpecification built from it answers channel, mix,
 * sample-rate and control queries. The constructor chooses the preamp toggle encoding from the
 * firmware version and zeroes the button counters. At quad-band rates it also moves channels on
 * the second air mode back to the first and reports clip safe as off. Channel links come from
 * fixed per-product tables. Routing reads buffer 0 but writes changes into all three router
 * buffers, then broadcasts the result.
 */
#include "ada/other-family/Ardentis4thGenApxDeviceStrategy.h"

#include "gen4/Gen4Names.h"

#include "ada/other-family/ArdentisProducts.h"

#include <ada/apx-device/StrategyHelpers.h>
#include <apx/ChannelSearch.h>
#include <apx/Router.h>
#include <utils/Containers.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace ada
{

namespace
{
    // The top bit of the boot and JTAG mode byte marks encrypted firmware.
    constexpr std::uint8_t encryptedBit = 0x80;
    // Sample rates at or above this value trigger the air-mode and clip-safe resets in the
    // constructor.
    constexpr std::uint32_t quadBandSampleRate = 176400;

    constexpr std::array routerBuffers { Pal::Device::DCP_ROUTER_BUFFER_0, Pal::Device::DCP_ROUTER_BUFFER_1,
                                         Pal::Device::DCP_ROUTER_BUFFER_2 };

    apx::metadata::Metadata fetchMetadata (Pal::Device& device)
    {
        auto metadata = apx::metadata::getMetadata (device);
        // A failed fetch throws out of the constructor, so no strategy exists without a document.
        if (! metadata)
            metadata.error().throwException();
        return std::move (*metadata);
    }

    /** One entry of a link table: two channel names, the link's name and its short id. */
    struct LinkEntry
    {
        const char* first;
        const char* second;
        const char* name;
        const char* shortId;
    };

    // Links are found by channel name, so these strings must match the names in each device's
    // metadata.
    const LinkEntry usb12 { "USB 1", "USB 2", "USB 1 - 2", "1-2" };
    const LinkEntry usb34 { "USB 3", "USB 4", "USB 3 - 4", "3-4" };
    const LinkEntry usb56 { "USB 5", "USB 6", "USB 5 - 6", "5-6" };
    const LinkEntry mixer12 { "Mixer 1", "Mixer 2", "Mixer 1 - 2", "1-2" };
    const LinkEntry mixer34 { "Mixer 3", "Mixer 4", "Mixer 3 - 4", "3-4" };
    const LinkEntry mixer56 { "Mixer 5", "Mixer 6", "Mixer 5 - 6", "5-6" };

    const LinkEntry outputs12 { "Monitor 1", "Monitor 2", "Outputs 1 - 2", "1-2" };
    const LinkEntry outputs34 { "Monitor 3", "Monitor 4", "Outputs 3 - 4", "3-4" };
    const LinkEntry headphones { "Headphone L", "Headphone R", "Headphones", "HP" };
    const LinkEntry loopback { "Loopback 1", "Loopback 2", "Loopback", "LB" };

    // Unknown product ids get no links. Table order sets the order of the returned links.
    std::vector<LinkEntry> inputLinkTable (std::uint32_t productId)
    {
        if (productId == ardentis4thGenThirdProductId)
            return { usb12, usb34, usb56, mixer12, mixer34, mixer56 };
        if (productId == ardentis4thGenSecondProductId)
            return { usb12, mixer12, mixer34 };
        if (productId == ardentis4thGenFirstProductId)
            return { usb12, mixer12, mixer34, mixer56 };
        return {};
    }

    std::vector<LinkEntry> outputLinkTable (std::uint32_t productId)
    {
        if (productId == ardentis4thGenThirdProductId)
            return { outputs12, outputs34, headphones, loopback };
        if (productId == ardentis4thGenSecondProductId || productId == ardentis4thGenFirstProductId)
            return { outputs12, loopback };
        return {};
    }

    /** The entries whose two channels both exist. */
    std::vector<ChannelLink> findLinks (const std::vector<LinkEntry>& table, const std::vector<Channel>& channels)
    {
        std::vector<ChannelLink> links;
        // Each link takes the ids found for the named pair, together with the entry's name and
        // short id.
        for (const auto& entry : table)
            if (const auto pair = findChannelPair (entry.first, entry.second, channels))
                links.push_back ({ pair->first, pair->second, entry.name, entry.shortId });
        return links;
    }

    std::optional<Channel> findChannelById (const std::vector<Channel>& channels, const ChannelId& id)
    {
        const auto found =
            std::find_if (channels.begin(), channels.end(), [&] (const Channel& channel) { return channel.id == id; });
        if (found == channels.end())
            return std::nullopt;
        return *found;
    }

    std::optional<apx::router::Route> toRoute (const Routing& routing, const std::vector<Channel>& inputs,
                                               const std::vector<Channel>& outputs)
    {
        // The destination is checked first, so an unknown destination drops the routing whatever
        // its source is. A routing with no source becomes a clear of the destination pin, which is
        // how clearRoutings removes routes.
        const auto destination = findChannelById (outputs, routing.destination);
        if (! destination)
            return std::nullopt;
        if (! routing.source.isPresent())
            return apx::router::Route::clear (destination->routerPin);
        const auto source = findChannelById (inputs, routing.source);
        if (! source)
            return std::nullopt;
        return apx::router::Route (source->routerPin, destination->routerPin);
    }
} // namespace

//==============================================================================
// Construction

Ardentis4thGenApxDeviceStrategy::Ardentis4thGenApxDeviceStrategy (Pal::Device& d,
                                                                  const ApxDevice::ChangeBroadcaster& broadcaster)
    : Ardentis4thGenApxDeviceStrategy (d, fetchMetadata (d), broadcaster)
{
}

// The converter calls getFirmwareVersion, which reads space, so space must be declared before
// preampControlConverter. Dereferencing that result is sound here because this class's
// getFirmwareVersion returns a string in every case.
Ardentis4thGenApxDeviceStrategy::Ardentis4thGenApxDeviceStrategy (Pal::Device& d, apx::metadata::Metadata m,
                                                                  const ApxDevice::ChangeBroadcaster& broadcaster)
    : SingleProcessorDeviceStrategy (d, broadcaster)
    , device (d)
    , metadata (std::move (m))
    , space (d, metadata)
    , deviceDescription (metadata)
    // The encoding is chosen once: a firmware update while mounted ends with a reset and a new mount.
    , preampControlConverter (makePreampControlToggleConverterForFirmwareVersion (*getFirmwareVersion()))
{
    space.addListener (*this);
    // Runs after the listener is registered.
    resetButtonClicks();

    // Above 96 kHz the device has neither the second air mode nor clip safe.
    if (static_cast<std::uint32_t> (device.getSampleRate()) >= quadBandSampleRate)
    {
        // Each reset notifies listeners as it goes.
        resetAirModes();
        resetClipSafe();
    }
}

Ardentis4thGenApxDeviceStrategy::~Ardentis4thGenApxDeviceStrategy()
{
    space.removeListener (*this);
}

std::optional<apx::metadata::Metadata> Ardentis4thGenApxDeviceStrategy::getMetadata() const
{
    return metadata;
}

//==============================================================================
// Resets

void Ardentis4thGenApxDeviceStrategy::resetButtonClicks()
{
    // Counters without a non-empty array shape are left alone, and only the first dimension is
    // used. Example: shape {4} writes four zeros.
    const auto shape = space.getMemberArrayShape (appSpaceMember::buttonPressCounters);
    if (! shape || shape->empty())
        return;

    juce::Array<juce::var> zeros;
    for (int i = 0; i < shape->front(); ++i)
        zeros.add (0);

    // Counters that cannot be zeroed only make the next click count from an older value.
    (void)space.set<juce::Array<juce::var>> (appSpaceMember::buttonPressCounters, zeros, {});
}

void Ardentis4thGenApxDeviceStrategy::resetAirModes()
{
    // Only a one-dimensional shape is handled, and its length is the number of channels checked.
    const auto shape = space.getMemberArrayShape (appSpaceMember::previouslySelectedAirMode);
    if (! shape || shape->size() != 1)
        return;

    for (int channel = 0; channel < shape->front(); ++channel)
    {
        const auto mode = getAirModeForChannel (channel);
        // Channels already on the first mode, or whose mode cannot be read, stay unchanged and
        // send no notification.
        if (mode && *mode == AirMode::second)
        {
            updatePreviouslySelectedAirMode (space, channel, AirMode::first);
            notifyListeners (&DeviceListener::onAirModeChanged, channel, AirMode::first);
        }
    }
}

void Ardentis4thGenApxDeviceStrategy::resetClipSafe()
{
    // Only channels whose description maps a clip-safe control are reported. Nothing is written to
    // the device; listeners are only told clip safe is off.
    for (const auto& channel : deviceDescription.getInputChannels())
        if (deviceDescription.getAppSpaceFieldForChannel (inputControls::clipSafe, channel.id))
            notifyListeners (&DeviceListener::onClipSafeEnabledChanged, static_cast<int> (channel.id.index()), false);
}

//==============================================================================
// Identity

Result<std::string> Ardentis4thGenApxDeviceStrategy::getProductName() const
{
    if (auto name = deviceDescription.getProductName())
        return std::move (*name);
    return result::error ("No product name found in metadata");
}

Result<std::string> Ardentis4thGenApxDeviceStrategy::getFirmwareVersion() const
{
    // Missing fields read as 0, so an unreadable version becomes "0.0". Example: stage 2079 and
    // build 5 give "2079.5", which parseFirmwareVersion reads as 2079.5.
    const auto stageRelease = space.get<int> (appSpaceMember::versionStageRelease, firstElement).value_or (0);
    const auto build = space.get<int> (appSpaceMember::versionBuildNr, firstElement).value_or (0);
    return std::to_string (stageRelease) + "." + std::to_string (build);
}

Result<FirmwareVersion> Ardentis4thGenApxDeviceStrategy::getEsp32FirmwareVersion() const
{
    const auto value = space.get<juce::var> (appSpaceMember::espSpace, firstElement);
    // A failed read becomes a new error carrying that read's description.
    if (! value)
        return result::error (result::description (value));
    return ardentis4thGen::readEsp32FirmwareVersion (*value);
}

Result<bool> Ardentis4thGenApxDeviceStrategy::getFirmwareIsEncrypted() const
{
    const auto mode = space.get<int> (appSpaceMember::bootAndJtagMode, firstElement).value_or (0);
    // Only the low byte counts, and an unreadable mode reads as 0, so it reports not encrypted.
    // Example: 0x81 has bit 0x80 set, giving true.
    return (static_cast<std::uint8_t> (mode & 0xFF) & encryptedBit) != 0;
}

//==============================================================================
// Channels, links and mixes

Result<std::vector<Channel>> Ardentis4thGenApxDeviceStrategy::getInputs() const
{
    return deviceDescription.getInputChannels();
}

Result<std::vector<ChannelLink>> Ardentis4thGenApxDeviceStrategy::getInputLinks() const
{
    // The product id picks the table; the described inputs decide which entries become links.
    return findLinks (inputLinkTable (device.getProductId()), deviceDescription.getInputChannels());
}

Result<std::vector<Channel>> Ardentis4thGenApxDeviceStrategy::getOutputs() const
{
    return deviceDescription.getOutputChannels();
}

Result<std::vector<ChannelLink>> Ardentis4thGenApxDeviceStrategy::getOutputLinks() const
{
    return findLinks (outputLinkTable (device.getProductId()), deviceDescription.getOutputChannels());
}

Result<std::vector<Mix>> Ardentis4thGenApxDeviceStrategy::getMixes() const
{
    return deviceDescription.getMixes();
}

//==============================================================================
// Sample rates and clocks

Result<std::vector<utils::Hertz>> Ardentis4thGenApxDeviceStrategy::getAvailableSampleRates() const
{
    return deviceDescription.getAvailableSampleRates();
}

Result<std::vector<Clock>> Ardentis4thGenApxDeviceStrategy::getClocks() const
{
    return getClocksFromDevice (device, metadata);
}

Result<Clock> Ardentis4thGenApxDeviceStrategy::getClockSource() const
{
    if (auto clock = getClockSourceFromDevice (device, metadata))
        return std::move (*clock);
    return result::error ("device has no clock source");
}

Result<void> Ardentis4thGenApxDeviceStrategy::setClockSource (Clock::Id clockId)
{
    const auto clocks = getClocksFromDevice (device, metadata);
    // The id must be among the clocks the device reports at this moment.
    if (std::none_of (clocks.begin(), clocks.end(), [clockId] (const Clock& clock) { return clock.id == clockId; }))
        return result::error ("invalid clock id");

    // There is no read-back, so success only means the id was on the list.
    device.setClockSource (clockId);
    return {};
}

//==============================================================================
// Routing

Result<std::vector<Routing>> Ardentis4thGenApxDeviceStrategy::getRoutings() const
{
    const auto router = apx::router::getRouter (device, Pal::Device::DCP_ROUTER_BUFFER_0);
    const auto inputs = deviceDescription.getInputChannels();
    const auto outputs = deviceDescription.getOutputChannels();

    std::vector<Routing> routings;
    for (const auto& [source, destination] : getChannelIdsFromRoutes (router, inputs, outputs))
        if (source.isPresent() && destination.isPresent())
            routings.push_back ({ source, destination });
    return routings;
}

Result<void> Ardentis4thGenApxDeviceStrategy::setRoutings (const std::vector<Routing>& routings)
{
    const auto inputs = deviceDescription.getInputChannels();
    const auto outputs = deviceDescription.getOutputChannels();

    std::vector<std::optional<apx::router::Route>> found;
    for (const auto& routing : routings)
        found.push_back (toRoute (routing, inputs, outputs));
    // Routings that matched no described channel are dropped here instead of failing the call.
    const auto routes = utils::vector::flatten (found);

    // The three buffers are the router's settings per sample-rate band; all of them follow the user.
    for (const auto buffer : routerBuffers)
        apx::router::setRouter (device, buffer, apx::router::getRouter (device, buffer).add (routes));

    // Listeners get the routings re-read from buffer 0, or an empty list if that read fails. The
    // call returns success in either case.
    notifyListeners (&DeviceListener::onRoutingsChanged, getRoutings().value_or (std::vector<Routing> {}));
    return {};
}

Result<void> Ardentis4thGenApxDeviceStrategy::clearRoutings (const std::vector<Routing>& routings)
{
    // Clearing works by rewriting. Each current routing that is also in the list loses its source,
    // and setRoutings turns source-less routings into clears. Example: current {A→X, B→Y} and
    // cleared {A→X} sends {none→X, B→Y}, so X is cleared and B→Y is sent again. Listed routings
    // that are not current are ignored.
    auto current = getRoutings();
    if (! current)
        return std::unexpected (current.error());

    for (auto& routing : *current)
        if (std::find (routings.begin(), routings.end(), routing) != routings.end())
            routing.source = ChannelId {};

    return setRoutings (*current);
}

} // namespace ada

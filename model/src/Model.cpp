/*
 * Model is a cheap handle onto a Hub that owns one juce::ValueTree; copies share the hub and so
 * the tree, but each handle keeps its own list of Listeners. The hub listens to the tree and
 * forwards every change to each joined handle, except meter levels, which go only to the hub's
 * meter listeners. Each handle turns a property change into a Listener call by looking up the
 * first fitting row of the change-announcement table. Getters read from the window, preferences
 * and device subtrees and fall back to void values when a subtree is missing. Setters are
 * message-thread only and silently do nothing without their subtree; the builders at the end make
 * the initial trees.
 */
#include "model/Model.h"

#include "ModelHub.h"

#include <device/FirmwareConstants.h>
#include <device/KalmoraDevice.h>
#include <enhance/Preset.h>
#include <trelvane/analytics/Model.h>
#include <utils/FrameworkListeners.h>

#include <juce_events/juce_events.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <type_traits>

namespace kalmora
{

//==============================================================================
namespace
{
    namespace app = applicationTreeConstant;
    namespace window = windowTreeConstant;
    namespace preferences = preferencesTreeConstant;
    namespace device = deviceTreeConstant;
    namespace multi = multiTreeConstant;
    namespace preamp = preampTreeConstant;
    namespace mixer = mixerChannelTreeConstant;
    namespace meter = meterTreeConstant;

    // Returns the first child of the given type whose index property equals index, or an invalid
    // tree; an invalid parent also gives an invalid tree, and children without an index are never
    // matched.
    juce::ValueTree findChildWithIndex (const juce::ValueTree& parent, const juce::Identifier& type, int index)
    {
        if (! parent.isValid())
            return {};

        // Built once so that every child is compared against the same var, by var equality.
        const juce::var wanted (index);
        return find (parent,
                     [&] (juce::ValueTree&& child)
                     {
                         // The hasProperty check keeps a child with no index from matching an
                         // index that equals a void var's value.
                         return child.hasType (type) && child.hasProperty (multi::index) &&
                                child[multi::index] == wanted;
                     });
    }

    // Copies of the matching children, in tree order.
    std::vector<juce::ValueTree> childrenOfType (const juce::ValueTree& parent, const juce::Identifier& type)
    {
        std::vector<juce::ValueTree> result;

        for (const auto& child : parent)
            if (child.hasType (type))
                result.push_back (child);

        return result;
    }

    // Writes without an undo manager; a missing subtree (for example no device connected yet)
    // turns every setter that uses this into a no-op.
    void setIfValid (juce::ValueTree tree, const juce::Identifier& property, const juce::var& value)
    {
        if (tree.isValid())
            tree.setProperty (property, value, nullptr);
    }

    /** Holds until the handle whose listeners are being called has gone. */
    struct HandleGone
    {
        // A reference to the pass's servedHandleLeft flag, so a Hub::leave run from inside a
        // listener callback flips it and the checked call loop stops at once.
        const bool& gone;
        bool shouldBailOut() const noexcept { return gone; }
    };
} // namespace

//==============================================================================
Model::Model()
    : hub (std::make_shared<Hub> (buildApplicationTree()))
{
    // Joining the hub is what lets tree changes reach this handle's listeners.
    hub->join (*this);
}

// The copy shares the other handle's hub and tree, but starts with an empty listener list of its
// own.
Model::Model (const Model& other)
    : juce::ValueTree::Listener()
    , hub (other.hub)
{
    hub->join (*this);
}

Model& Model::operator= (const Model& other)
{
    // Self-assignment or assignment from a handle of the same hub changes nothing; otherwise the
    // handle leaves the old hub before joining the new one, so it is never served by both.
    if (hub != other.hub)
    {
        hub->leave (*this);
        hub = other.hub;
        hub->join (*this);
    }

    return *this;
}

Model::~Model()
{
    // Leaving ends the call of this handle's listeners, should one be under way.
    hub->leave (*this);
}

// Identity, not content: two handles are equal when they share one root tree, as juce::ValueTree
// equality compares the shared object.
bool Model::operator== (const Model& other) const
{
    return hub->root == other.hub->root;
}

juce::ValueTree Model::getTree() const
{
    return hub->root;
}

void Model::addListener (Listener& listener) const
{
    // The listener list belongs to this handle alone; other handles on the same hub do not call
    // it.
    listeners.add (&listener);

    // A listener added after the specification is already in the tree would never hear of it, so
    // it is told at once.
    if (deviceSpecificationKnown())
        listener.modelDeviceSpecificationChanged();
}

void Model::removeListener (Listener& listener) const
{
    listeners.remove (&listener);
}

void Model::addMeterLevelsListener (MeterLevelsListener& listener) const
{
    // Meter listeners live on the hub, so they are shared by every handle of this tree, unlike the
    // per-handle Listener list.
    hub->meterLevelsListeners.add (&listener);
}

void Model::removeMeterLevelsListener (MeterLevelsListener& listener) const
{
    hub->meterLevelsListeners.remove (&listener);
}

void Model::setMeterLevelsSource (MeterLevelsSource& source) const
{
    JUCE_ASSERT_MESSAGE_THREAD
    hub->meterLevelsSource = &source;
    // A source set while collection is already running starts enabled, and one set with no
    // collectors starts disabled.
    source.setMeterLevelsCollected (isCollectingMeterLevels());
}

void Model::clearMeterLevelsSource (MeterLevelsSource& source) const
{
    // Only the registered source can clear itself, so a stale source cannot drop a newer one.
    JUCE_ASSERT_MESSAGE_THREAD
    if (hub->meterLevelsSource == &source)
        hub->meterLevelsSource = nullptr;
}

void Model::startCollectingMeterLevels() const
{
    // A reference count: only the step from zero to one enables the source. Two starts give a
    // count of two; one stop leaves it at one and the source stays on.
    JUCE_ASSERT_MESSAGE_THREAD
    if (hub->meterLevelCollectors++ == 0 && hub->meterLevelsSource != nullptr)
        hub->meterLevelsSource->setMeterLevelsCollected (true);
}

void Model::stopCollectingMeterLevels() const
{
    // Stops past zero are ignored so the count never wraps below zero.
    JUCE_ASSERT_MESSAGE_THREAD
    if (hub->meterLevelCollectors == 0)
        return;
    // Only the step from one to zero disables the source.
    if (--hub->meterLevelCollectors == 0 && hub->meterLevelsSource != nullptr)
        hub->meterLevelsSource->setMeterLevelsCollected (false);
}

bool Model::isCollectingMeterLevels() const
{
    return hub->meterLevelCollectors > 0;
}

void Model::collectMeterLevels() const
{
    // Without a source nothing is collected and no levels change.
    JUCE_ASSERT_MESSAGE_THREAD
    if (hub->meterLevelsSource != nullptr)
        hub->meterLevelsSource->collectMeterLevels();
}

template <typename Callback>
void Model::callListeners (Callback&& callback)
{
    // Listener calls are only made while the hub serves this handle, so a pass must be under way.
    auto* pass = hub->currentPass();
    jassert (pass != nullptr);

    // This handle may be destroyed by one of its own listeners: then the pass tells, and neither
    // the list nor this handle is touched again.
    utils::callFrameworkListenersChecked (listeners, HandleGone { pass->servedHandleLeft },
                                          std::forward<Callback> (callback));
}

//==============================================================================
std::span<const Model::ChangeAnnouncement> Model::getChangeAnnouncements()
{
    using L = Listener;
    using Row = ChangeAnnouncement;
    // A null node type in a row means the property fits on any node.
    const auto* const anyNode = static_cast<const juce::Identifier*> (nullptr);

    // Order matters: only the first fitting row is announced. gainDb and isMuted each appear
    // twice, told apart by node type, and isDeviceUpdateInProgress twice, told apart by the root's
    // current value.
    static const std::array<Row, 19> rows { {
        { &window::settingsIsVisible, anyNode, &L::modelSettingsPanelVisibilityChanged },
        { &window::colourScheme, anyNode, &L::modelColourSchemeChanged },
        { &device::speakersMuted, anyNode, &L::modelSpeakersMutedChanged },
        { &device::headphonesMuted, anyNode, &L::modelHeadphonesMutedChanged },
        { &device::specificationKnown, anyNode, &L::modelDeviceSpecificationChanged },
        { &multi::gainDb, &mixer::mixerChannelTreeType, &L::modelMixerGainLevelChanged },
        { &multi::gainDb, &preamp::preampTreeType, &L::modelPreampGainLevelChanged },
        { &multi::isMuted, &mixer::mixerChannelTreeType, &L::modelMixerMuteChanged },
        { &multi::isMuted, &preamp::preampTreeType, &L::modelPreampMuteChanged },
        { &preamp::isAutoGainInProgress, anyNode, &L::modelAutoGainStateChanged },
        { &preamp::isEnhanced, anyNode, &L::modelPreampEnhanceChanged },
        { &preamp::enhancePresetIndex, anyNode, &L::modelEnhancePresetChanged },
        { &preamp::isPhantomPowerEnabled, anyNode, &L::modelPhantomPowerChanged },
        { &preamp::enhanceEditIsVisible, anyNode, &L::modelEnhanceEditPanelVisibilityChanged },
        { &app::clearMeterClipIndicatorsEvent, anyNode, &L::modelMeterClipIndicatorsCleared },
        // The root's value decides, whichever node carried the change.
        { &app::isDeviceUpdateInProgress, anyNode, &L::modelDeviceUpdateStarted, true },
        { &app::isDeviceUpdateInProgress, anyNode, &L::modelDeviceUpdateEnded, false },
        { &app::language, anyNode, &L::modelLanguageChanged },
        { &device::autoGainTarget, anyNode, &L::modelAutoGainTargetChanged },
    } };

    return rows;
}

void Model::valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property)
{
    // A row fits when its property matches, its node type (if any) matches, and its update flag
    // (if any) equals the root's value now. Setting isDeviceUpdateInProgress to true fits the
    // started row; setting it to false fits only the ended row.
    const auto fits = [&] (const ChangeAnnouncement& row)
    {
        return *row.property == property && (row.nodeType == nullptr || node.hasType (*row.nodeType)) &&
               (! row.updateInProgress.has_value() || *row.updateInProgress == isDeviceUpdateInProgress());
    };

    // A change to a property with no row is not announced.
    const auto rows = getChangeAnnouncements();
    const auto row = std::find_if (rows.begin(), rows.end(), fits);
    if (row == rows.end())
        return;

    // The callback's variant kind decides the argument: Plain takes none, OfPreamp takes the
    // preamp role read from the node, and the rest take the mixer channel role; the role is
    // captured once, before any listener runs.
    std::visit (
        [&] (auto callback)
        {
            using Callback = decltype (callback);

            if constexpr (std::is_same_v<Callback, ChangeAnnouncement::Plain>)
                callListeners ([callback] (Listener& l) { (l.*callback)(); });
            else if constexpr (std::is_same_v<Callback, ChangeAnnouncement::OfPreamp>)
                callListeners ([callback, role = getPreampRole (node)] (Listener& l) { (l.*callback) (role); });
            else
                callListeners ([callback, role = getChannelStripRole (node)] (Listener& l) { (l.*callback) (role); });
        },
        row->callback);
}

void Model::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    // Only a device tree added directly under the root is announced; children added inside it,
    // such as presets, are not.
    if (parent == hub->root && child.hasType (device::deviceTreeType))
        callListeners ([] (Listener& l) { l.modelKalmoraDeviceAdded(); });
}

void Model::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    // Removal is announced on the same terms as addition.
    if (parent == hub->root && child.hasType (device::deviceTreeType))
        callListeners ([] (Listener& l) { l.modelKalmoraDeviceRemoved(); });
}

//==============================================================================
Language Model::getLanguage() const
{
    // A missing or non-integer language reads as english.
    const auto value = hub->root[app::language];
    return value.isInt() ? static_cast<Language> (static_cast<int> (value)) : Language::english;
}

void Model::setLanguage (Language language)
{
    JUCE_ASSERT_MESSAGE_THREAD
    hub->root.setProperty (app::language, static_cast<int> (language), nullptr);
}

bool Model::isDeviceUpdateInProgress() const
{
    // A missing flag reads as a void var, which converts to false.
    return hub->root[app::isDeviceUpdateInProgress];
}

void Model::updateDevice()
{
    JUCE_ASSERT_MESSAGE_THREAD
    hub->root.setProperty (app::isDeviceUpdateInProgress, true, nullptr);
}

void Model::cancelDeviceUpdate()
{
    JUCE_ASSERT_MESSAGE_THREAD
    hub->root.setProperty (app::isDeviceUpdateInProgress, false, nullptr);
}

bool Model::getUserFeedbackIsOverdue() const
{
    return hub->root[app::userFeedbackIsOverdue];
}

void Model::setUserFeedbackIsOverdue (bool isOverdue)
{
    JUCE_ASSERT_MESSAGE_THREAD
    hub->root.setProperty (app::userFeedbackIsOverdue, isOverdue, nullptr);
}

// Fires the tree's listeners without storing a value, so clearing can be announced any number of
// times; the table turns it into modelMeterClipIndicatorsCleared.
void Model::clearMeterClipIndicators()
{
    JUCE_ASSERT_MESSAGE_THREAD
    hub->root.sendPropertyChangeMessage (app::clearMeterClipIndicatorsEvent);
}

// Not const because the analytics subtree is created on first use, so the returned model always
// wraps a valid tree.
trelvane::analytics::Model Model::getAnalytics()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto analytics = hub->root.getChildWithName (app::analyticsTreeType);

    if (! analytics.isValid())
    {
        analytics = juce::ValueTree (app::analyticsTreeType);
        hub->root.appendChild (analytics, nullptr);
    }

    return trelvane::analytics::Model (analytics);
}

ColourScheme::Role Model::getColourScheme() const
{
    // A missing window tree or property reads as zero, cast to a role.
    return static_cast<ColourScheme::Role> (static_cast<int> (findWindowTree()[window::colourScheme]));
}

void Model::setColourScheme (ColourScheme::Role role)
{
    JUCE_ASSERT_MESSAGE_THREAD
    setIfValid (findWindowTree(), window::colourScheme, static_cast<int> (role));
}

bool Model::isSettingsPanelVisible() const
{
    return findWindowTree()[window::settingsIsVisible];
}

void Model::setSettingsPanelVisibility (bool isVisible)
{
    JUCE_ASSERT_MESSAGE_THREAD
    setIfValid (findWindowTree(), window::settingsIsVisible, isVisible);
}

// Each find below returns an invalid tree when the child is missing, and reads from an invalid
// tree give void values.
juce::ValueTree Model::findWindowTree() const
{
    return hub->root.getChildWithName (window::windowTreeType);
}

juce::ValueTree Model::findPreferencesTree() const
{
    return hub->root.getChildWithName (preferences::preferencesTreeType);
}

juce::ValueTree Model::findDeviceTree() const
{
    return hub->root.getChildWithName (device::deviceTreeType);
}

//==============================================================================
void Model::addDevice (const DeviceIdentity& identity)
{
    JUCE_ASSERT_MESSAGE_THREAD
    hub->root.appendChild (buildDeviceTree (identity), nullptr);
}

void Model::setDeviceSpecification (const DeviceSpecification& deviceSpecification)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto newTree = buildDeviceTree (deviceSpecification);
    auto deviceTree = findDeviceTree();

    if (! deviceTree.isValid())
        return;

    // Replaces every property and child of the existing device tree with the built ones while
    // keeping the same tree object; the built tree has no specificationKnown, so the copy leaves
    // it unset.
    deviceTree.copyPropertiesAndChildrenFrom (newTree, nullptr);
    // Set last, after the preamps, channels and meters exist, so listeners told of the
    // specification can find them.
    deviceTree.setProperty (device::specificationKnown, true, nullptr);
}

void Model::removeDevice()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto deviceTree = findDeviceTree();

    // Removing the child makes every handle announce modelKalmoraDeviceRemoved.
    if (deviceTree.isValid())
        hub->root.removeChild (deviceTree, nullptr);
}

bool Model::hasDevice() const
{
    return findDeviceTree().isValid();
}

bool Model::deviceSpecificationKnown() const
{
    const auto deviceTree = findDeviceTree();
    // True only with a device present and its flag set.
    return deviceTree.isValid() && static_cast<bool> (deviceTree[device::specificationKnown]);
}

deviceConstants::DeviceType Model::getTypeOfConnectedDevice() const
{
    return deviceConstants::getDeviceTypeForPid (getProductId (findDeviceTree()));
}

juce::String Model::getFirmwareVersion() const
{
    return findDeviceTree()[device::firmwareVersion].toString();
}

std::optional<juce::String> Model::getDriverVersion() const
{
    const auto deviceTree = findDeviceTree();

    // No value both when no device is present and when the identity carried no driver version,
    // since that property is then never written.
    if (! deviceTree.hasProperty (device::driverVersion))
        return std::nullopt;

    return deviceTree[device::driverVersion].toString();
}

bool Model::firmwareIsEncrypted() const
{
    return findDeviceTree()[device::firmwareIsEncrypted];
}

bool Model::isDeviceInMsdMode() const
{
    return findDeviceTree()[device::isInMsdMode];
}

bool Model::deviceFirmwareVersionKnown() const
{
    // Defaults to true because the builder writes this flag only when it is false.
    return findDeviceTree().getProperty (device::firmwareVersionKnown, true);
}

bool Model::deviceFirmwareImageAvailable() const
{
    // Defaults to true for the same reason.
    return findDeviceTree().getProperty (device::firmwareImageAvailable, true);
}

bool Model::deviceFirmwareNeedsUpdate() const
{
    // A version that could not be read says nothing about the firmware: it is not an outdated one.
    return deviceFirmwareImageAvailable() && deviceFirmwareVersionKnown() &&
           firmwareIsEncrypted() == firmwareConstant::embeddedFirmwareIsEncrypted &&
           ! firmwareConstant::embeddedFirmwareVersion.endsWith (getFirmwareVersion());
}

bool Model::deviceNeedsUpdate() const
{
    // Mass-storage mode needs an update even with current firmware, but only if an image is there
    // to install.
    return deviceFirmwareImageAvailable() && (deviceFirmwareNeedsUpdate() || isDeviceInMsdMode());
}

void Model::restoreFactoryDefaults()
{
    JUCE_ASSERT_MESSAGE_THREAD
    setIfValid (findDeviceTree(), device::factoryDefaultRequested, true);
    updateDevice();
}

bool Model::getFactoryDefaultRequested() const
{
    return findDeviceTree()[device::factoryDefaultRequested];
}

autoGain::Target Model::getAutoGainTarget() const
{
    // Stored in decibels as a double and turned back into a level.
    return autoGain::Target::fromLevel (fromStoredDecibels (findDeviceTree()[device::autoGainTarget]));
}

void Model::setAutoGainTarget (autoGain::Target target)
{
    JUCE_ASSERT_MESSAGE_THREAD
    setIfValid (findDeviceTree(), device::autoGainTarget, toStoredDecibels (target.getLevel()));
}

bool Model::speakersMuted() const
{
    return findDeviceTree()[device::speakersMuted];
}

void Model::setSpeakersMuted (bool isMuted)
{
    JUCE_ASSERT_MESSAGE_THREAD
    setIfValid (findDeviceTree(), device::speakersMuted, isMuted);
}

bool Model::headphonesMuted() const
{
    return findDeviceTree()[device::headphonesMuted];
}

void Model::setHeadphonesMuted (bool isMuted)
{
    JUCE_ASSERT_MESSAGE_THREAD
    setIfValid (findDeviceTree(), device::headphonesMuted, isMuted);
}

//==============================================================================
juce::ValueTree Model::findPreampTree (PreampRole role) const
{
    // The role's integer value is matched against each preamp tree's index property.
    return findChildWithIndex (findDeviceTree(), preamp::preampTreeType, static_cast<int> (role));
}

std::vector<juce::ValueTree> Model::getAllPreampTrees() const
{
    return childrenOfType (findDeviceTree(), preamp::preampTreeType);
}

std::set<PreampRole> Model::getPreampRoles() const
{
    // A set, so duplicate roles collapse and come out ordered.
    std::set<PreampRole> roles;

    for (const auto& tree : getAllPreampTrees())
        roles.insert (getPreampRole (tree));

    return roles;
}

juce::String Model::getPreampName (PreampRole role) const
{
    return role.getName();
}

utils::Level Model::getPreampGainLevel (PreampRole role) const
{
    return fromStoredDecibels (findPreampTree (role)[multi::gainDb]);
}

void Model::setPreampGainLevel (PreampRole role, const utils::Level& level)
{
    JUCE_ASSERT_MESSAGE_THREAD
    setIfValid (findPreampTree (role), multi::gainDb, toStoredDecibels (level));
}

bool Model::isPreampMuted (PreampRole role) const
{
    return findPreampTree (role)[multi::isMuted];
}

void Model::setPreampMuteState (PreampRole role, bool isMuted)
{
    JUCE_ASSERT_MESSAGE_THREAD
    setIfValid (findPreampTree (role), multi::isMuted, isMuted);
}

bool Model::isAutoGainInProgress (PreampRole role) const
{
    return findPreampTree (role)[preamp::isAutoGainInProgress];
}

bool Model::isAutoGainInProgressForAnyPreamp() const
{
    const auto roles = getPreampRoles();
    // Each role's tree is found again for its own lookup.
    return std::any_of (roles.begin(), roles.end(), [this] (PreampRole role) { return isAutoGainInProgress (role); });
}

void Model::startAutoGain (PreampRole role)
{
    JUCE_ASSERT_MESSAGE_THREAD
    setIfValid (findPreampTree (role), preamp::isAutoGainInProgress, true);
}

void Model::stopAutoGain (PreampRole role, AutoGainExitStatus exitStatus)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // Found again for the second write: a listener of the first may have changed the tree.
    setIfValid (findPreampTree (role), preamp::autoGainExitStatus, static_cast<int> (exitStatus));
    setIfValid (findPreampTree (role), preamp::isAutoGainInProgress, false);
}

AutoGainExitStatus Model::getAutoGainExitStatus (PreampRole role) const
{
    // A missing exit status reads as zero, cast to the enum.
    return static_cast<AutoGainExitStatus> (static_cast<int> (findPreampTree (role)[preamp::autoGainExitStatus]));
}

bool Model::isPreampEnhanced (PreampRole role) const
{
    return findPreampTree (role)[preamp::isEnhanced];
}

void Model::setPreampEnhanced (PreampRole role, bool isEnhanced)
{
    JUCE_ASSERT_MESSAGE_THREAD
    setIfValid (findPreampTree (role), preamp::isEnhanced, isEnhanced);
}

bool Model::isPhantomPowerEnabled (PreampRole role) const
{
    return findPreampTree (role)[preamp::isPhantomPowerEnabled];
}

void Model::setPhantomPowerEnabled (PreampRole role, bool isEnabled)
{
    JUCE_ASSERT_MESSAGE_THREAD
    setIfValid (findPreampTree (role), preamp::isPhantomPowerEnabled, isEnabled);
}

int Model::getEnhancePresetIndex (PreampRole role) const
{
    // A missing index reads as zero.
    return findPreampTree (role)[preamp::enhancePresetIndex];
}

void Model::setEnhancePresetIndex (PreampRole role, int presetIndex)
{
    JUCE_ASSERT_MESSAGE_THREAD
    setIfValid (findPreampTree (role), preamp::enhancePresetIndex, presetIndex);
}

bool Model::isEnhanceEditPanelVisible (PreampRole role) const
{
    return findPreampTree (role)[preamp::enhanceEditIsVisible];
}

void Model::setEnhanceEditPanelVisibility (PreampRole role, bool isVisible)
{
    JUCE_ASSERT_MESSAGE_THREAD
    setIfValid (findPreampTree (role), preamp::enhanceEditIsVisible, isVisible);
}

juce::ValueTree Model::findEnhancePresetTree (PreampRole role, int presetIndex) const
{
    return findChildWithIndex (findPreampTree (role), enhancePresetTreeConstant::enhancePresetTreeType, presetIndex);
}

std::optional<EnhancePresetModel> Model::getEnhancePresetModel (PreampRole role, int presetIndex) const
{
    auto tree = findEnhancePresetTree (role, presetIndex);

    // No model when there is no device, no such preamp, or no preset with that index.
    if (! tree.isValid())
        return std::nullopt;

    // The preset model is built in place around the found tree.
    return std::optional<EnhancePresetModel> (std::in_place, std::move (tree));
}

//==============================================================================
juce::ValueTree Model::findMixerChannelTree (MixerChannelRole role) const
{
    // Mixer channel trees are found by the role's integer value, as for preamps.
    return findChildWithIndex (findDeviceTree(), mixer::mixerChannelTreeType, static_cast<int> (role));
}

std::vector<juce::ValueTree> Model::getAllMixerChannelTrees() const
{
    return childrenOfType (findDeviceTree(), mixer::mixerChannelTreeType);
}

std::set<MixerChannelRole> Model::getChannelStripRoles() const
{
    std::set<MixerChannelRole> roles;

    for (const auto& tree : getAllMixerChannelTrees())
        roles.insert (getChannelStripRole (tree));

    return roles;
}

juce::String Model::getMixerChannelName (MixerChannelRole role) const
{
    return role.getName();
}

utils::Level Model::getMixerGainLevel (MixerChannelRole role) const
{
    return fromStoredDecibels (findMixerChannelTree (role)[multi::gainDb]);
}

void Model::setMixerGainLevel (MixerChannelRole role, utils::Level level)
{
    JUCE_ASSERT_MESSAGE_THREAD
    setIfValid (findMixerChannelTree (role), multi::gainDb, toStoredDecibels (level));
}

bool Model::getMixerMute (MixerChannelRole role) const
{
    return findMixerChannelTree (role)[multi::isMuted];
}

void Model::setMixerMute (MixerChannelRole role, bool isMuted)
{
    JUCE_ASSERT_MESSAGE_THREAD
    setIfValid (findMixerChannelTree (role), multi::isMuted, isMuted);
}

//==============================================================================
juce::ValueTree Model::findMeterTree (MixerChannelRole role) const
{
    // Meter trees are indexed by mixer channel role, also for a preamp's meters.
    return findChildWithIndex (findDeviceTree(), meter::meterTreeType, static_cast<int> (role));
}

std::vector<utils::Level> Model::getMeterLevels (MixerChannelRole role) const
{
    const auto stored = findMeterTree (role)[meter::levels];
    // The hub's memo for this role; without one, every read parses the stored text.
    auto* memo = hub->meterLevelsMemo (role);
    if (memo == nullptr)
        return juce::VariantConverter<std::vector<utils::Level>>::fromVar (stored);

    // The memo is reparsed only when the stored value is not a string, differs from the memo's
    // text, or the memo is empty. A strip silent frame after frame keeps the same text, so its
    // levels come from the memo with no JSON parse.
    if (! stored.isString() || stored.toString() != memo->text || memo->text.isEmpty())
        *memo = { stored.toString(), juce::VariantConverter<std::vector<utils::Level>>::fromVar (stored) };
    return memo->levels;
}

std::vector<utils::Level> Model::getMeterLevels (PreampRole role) const
{
    // A preamp's meters are those of its corresponding channel strip.
    return getMeterLevels (getChannelStripRoleOfPreamp (role));
}

MixerChannelRole Model::getChannelStripRoleOfPreamp (PreampRole role) noexcept
{
    return KalmoraDevice::getCorrespondingChannelStripRole (role);
}

void Model::setMeterLevels (MixerChannelRole role, const std::vector<utils::Level>& levels)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto tree = findMeterTree (role);
    // Without a meter tree nothing is stored, memoised or announced.
    if (! tree.isValid())
        return;

    // The tree's text is checked too, so a value written by other means is never mistaken for the
    // memo's.
    auto* memo = hub->meterLevelsMemo (role);
    // The same levels as the text the tree holds already (a silent strip, frame after frame): nothing
    // would change.
    if (memo != nullptr && memo->levels == levels && memo->text.isNotEmpty() && tree[meter::levels].toString() == memo->text)
        return;

    const auto text = juce::VariantConverter<std::vector<utils::Level>>::toVar (levels);
    // The text holds every float to more digits than it needs, so reading it back gives these levels.
    if (memo != nullptr)
        *memo = { text.toString(), levels };
    // The hub routes this write only to the meter listeners of this role, never to the handles.
    setIfValid (tree, meter::levels, text);
}

ChannelConfiguration Model::getChannelConfiguration (MixerChannelRole role) const
{
    // Exactly two meters make a stereo strip; any other count, including none or a missing meter
    // tree, is mono.
    return getMeterLevels (role).size() == 2 ? ChannelConfiguration::stereo : ChannelConfiguration::mono;
}

//==============================================================================
void ValueTreeBuilder::Director::setBuilder (std::unique_ptr<ValueTreeBuilder> newBuilder)
{
    builder = std::move (newBuilder);
}

juce::ValueTree ValueTreeBuilder::Director::buildTree() const
{
    // Building with no builder set is a programming error and throws rather than returning an
    // empty tree.
    if (builder == nullptr)
        throw std::logic_error ("A tree director was asked to build before it was given a builder");

    return builder->buildTree();
}

juce::ValueTree ApplicationTreeBuilder::buildTree() const
{
    juce::ValueTree root (app::applicationTreeType);
    addChildren (root);
    return root;
}

void ApplicationTreeBuilder::addChildren (juce::ValueTree& root) const
{
    // The application tree starts with window and preferences only; a device tree is appended
    // later by addDevice.
    root.appendChild (WindowTreeBuilder().buildTree(), nullptr);
    root.appendChild (PreferencesTreeBuilder().buildTree(), nullptr);
}

juce::ValueTree WindowTreeBuilder::buildTree() const
{
    // The colour scheme is not set here, so it reads as zero until written.
    return juce::ValueTree (window::windowTreeType, { { window::settingsIsVisible, false } });
}

juce::ValueTree PreferencesTreeBuilder::buildTree() const
{
    return juce::ValueTree (preferences::preferencesTreeType,
                            { { preferences::userAnalyticsConsent, false },
                              { preferences::userAnalyticsConsentKnown, false } });
}

juce::ValueTree buildApplicationTree()
{
    return ApplicationTreeBuilder().buildTree();
}

namespace
{
    // Shared by both device builders, so the identity type must carry every member read below.
    template <typename Identity>
    juce::ValueTree buildIdentityTree (const Identity& identity)
    {
        juce::ValueTree tree (device::deviceTreeType);
        // Stored as a 64-bit integer so that getProductId can read back the full unsigned value.
        tree.setProperty (device::productId, static_cast<juce::int64> (identity.productId), nullptr);
        tree.setProperty (device::firmwareVersion, identity.firmwareVersion, nullptr);
        tree.setProperty (device::firmwareIsEncrypted, identity.firmwareIsEncrypted, nullptr);
        tree.setProperty (device::isInMsdMode, identity.isInMsdMode, nullptr);
        // A new device starts at the default auto-gain target, stored in decibels.
        tree.setProperty (device::autoGainTarget,
                          toStoredDecibels (autoGain::Target::m_targetLevels.at (autoGain::Target::defaultTarget)),
                          nullptr);

        if (identity.driverVersion.has_value())
            tree.setProperty (device::driverVersion, *identity.driverVersion, nullptr);

        // These two flags are written only when false, which is why their getters default to true.
        if (! identity.firmwareVersionKnown)
            tree.setProperty (device::firmwareVersionKnown, false, nullptr);

        if (! identity.firmwareImageAvailable)
            tree.setProperty (device::firmwareImageAvailable, false, nullptr);

        return tree;
    }
} // namespace

juce::ValueTree buildDeviceTree (const DeviceIdentity& identity)
{
    return buildIdentityTree (identity);
}

juce::ValueTree buildDeviceTree (const DeviceSpecification& deviceSpecification)
{
    // On top of the identity: one preamp tree per role with its presets, one mixer tree per
    // channel strip, and one meter tree per role holding count silent levels.
    auto tree = buildIdentityTree (deviceSpecification);

    for (const auto role : deviceSpecification.preampRoles)
    {
        juce::ValueTree preampTree (preamp::preampTreeType, { { multi::index, static_cast<int> (role) } });
        initialiseEnhancePresetTrees (preampTree);
        tree.appendChild (preampTree, nullptr);
    }

    for (const auto role : deviceSpecification.channelStripRoles)
        tree.appendChild (juce::ValueTree (mixer::mixerChannelTreeType, { { multi::index, static_cast<int> (role) } }),
                          nullptr);

    for (const auto& [role, count] : deviceSpecification.numMetersPerRole)
    {
        // A negative count is clamped to zero, giving an empty level array.
        const std::vector<utils::Level> silence (static_cast<std::size_t> (std::max (count, 0)), utils::Level (0.0f));
        tree.appendChild (juce::ValueTree (meter::meterTreeType,
                                           { { multi::index, static_cast<int> (role) },
                                             { meter::levels, juce::VariantConverter<std::vector<utils::Level>>::toVar (silence) } }),
                          nullptr);
    }

    return tree;
}

void initialiseEnhancePresetTrees (juce::ValueTree& preampTree)
{
    // One preset child per preset, indexed from zero to the count minus one, as
    // findEnhancePresetTree expects.
    const auto numPresets = static_cast<int> (enhance::getPresets().size());

    for (int index = 0; index < numPresets; ++index)
        preampTree.appendChild (juce::ValueTree (enhancePresetTreeConstant::enhancePresetTreeType, { { multi::index, index } }),
                                nullptr);
}

unsigned int getProductId (const juce::ValueTree& deviceTree)
{
    // Through int64 to unsigned; a missing product id reads as zero.
    return static_cast<unsigned int> (static_cast<juce::int64> (deviceTree[device::productId]));
}

MixerChannelRole getChannelStripRole (const juce::ValueTree& tree)
{
    // A missing or unknown index maps to the host strip.
    return MixerChannelRole::fromIndex (static_cast<int> (tree[multi::index])).value_or (MixerChannelRole::host);
}

juce::ValueTree find (juce::ValueTree parent, std::function<bool (juce::ValueTree&&)> predicate)
{
    // A linear scan in child order; the predicate gets a temporary copy of each child, and the
    // first match is fetched again and returned.
    for (int i = 0; i < parent.getNumChildren(); ++i)
        if (predicate (parent.getChild (i)))
            return parent.getChild (i);

    // No match gives an invalid tree.
    return {};
}

double toStoredDecibels (const utils::Level& level)
{
    // Levels are stored as decibels, widened to double.
    return static_cast<double> (utils::gainToDecibels (level.toGain()));
}

utils::Level fromStoredDecibels (const juce::var& decibels)
{
    // Narrowed to float before conversion, with utils::silenceDecibels passed as the second
    // argument.
    return utils::Level::fromDecibels (static_cast<float> (static_cast<double> (decibels)), utils::silenceDecibels);
}

} // namespace kalmora

template <>
kalmora::PreampRole trelvane::fromVar<kalmora::PreampRole> (const juce::var& value)
{
    // A var that names no preamp maps to the host preamp, as for channel strips.
    return kalmora::PreampRole::fromIndex (static_cast<int> (value)).value_or (kalmora::PreampRole::host);
}

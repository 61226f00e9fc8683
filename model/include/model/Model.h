#pragma once

#include "model/ColourScheme.h"
#include "model/Language.h"
#include "model/TreeConstants.h"

#include <autogain/Target.h>
#include <device/ChannelRoles.h>
#include <device/DeviceConstants.h>
#include <device/DeviceIdentity.h>
#include <enhance/EnhancePresetModel.h>
#include <trelvane/FromVar.h>
#include <trelvane/analytics/Model.h>
#include <utils/Level.h>

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <variant>
#include <vector>

namespace kalmora
{

/** How an auto gain run ended. */
enum class AutoGainExitStatus : int
{
    success = 0,
    failure = 1,
    cancelled = 2 // by the user
};

enum class ChannelConfiguration : int
{
    mono = 0,
    stereo = 1
};

/** The application state: a cheap handle over one shared value tree. Every copy refers to the same
    tree; each handle calls only the listeners added to it, but hears every change made through any
    handle. Getters answer a neutral value and setters do nothing where the part of the tree they
    address does not exist (no device, no deviceSpecification yet, a role the device lacks).

    The tree and every handle belong to the message thread, which every method that writes asserts;
    listeners are called synchronously, inside the change. */
class Model : private juce::ValueTree::Listener
{
public:
    /** Every callback comes on the message thread, inside the change that caused it; none carries the
        new value: read it through the model. Within one handle the newest listener is called first;
        across handles, in the order the handles began listening. A listener must be removed before it
        is destroyed. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        virtual void modelKalmoraDeviceAdded() {}
        virtual void modelDeviceSpecificationChanged() {}
        virtual void modelKalmoraDeviceRemoved() {}
        virtual void modelDeviceUpdateStarted() {}
        virtual void modelDeviceUpdateEnded() {}
        virtual void modelColourSchemeChanged() {}
        virtual void modelSettingsPanelVisibilityChanged() {}
        virtual void modelAutoGainTargetChanged() {}
        virtual void modelMixerGainLevelChanged (MixerChannelRole) {}
        virtual void modelMixerMuteChanged (MixerChannelRole) {}
        virtual void modelPreampGainLevelChanged (PreampRole) {}
        virtual void modelAutoGainStateChanged (PreampRole) {}
        virtual void modelPreampEnhanceChanged (PreampRole) {}
        virtual void modelEnhancePresetChanged (PreampRole) {}
        virtual void modelPreampMuteChanged (PreampRole) {}
        virtual void modelPhantomPowerChanged (PreampRole) {}
        virtual void modelEnhanceEditPanelVisibilityChanged (PreampRole) {}
        virtual void modelSpeakersMutedChanged() {}
        virtual void modelHeadphonesMutedChanged() {}
        virtual void modelMeterClipIndicatorsCleared() {}
        virtual void modelLanguageChanged() {}
    };

    /** How the listeners hear of a changed property: on a node of `nodeType` (on any node when it is
        null) and, where `updateInProgress` is given, only while the root's update flag reads so. The
        role a callback takes is the changed node's "index". */
    struct ChangeAnnouncement
    {
        using Plain = void (Listener::*)();
        using OfPreamp = void (Listener::*) (PreampRole);
        using OfMixerChannel = void (Listener::*) (MixerChannelRole);

        const juce::Identifier* property;
        const juce::Identifier* nodeType;
        std::variant<Plain, OfPreamp, OfMixerChannel> callback;
        std::optional<bool> updateInProgress = std::nullopt;
    };

    /** Every property whose change is announced, each with its callback; a change is announced by
        the first row that fits it, and by none when none does. Built once; read on any thread. */
    static std::span<const ChangeAnnouncement> getChangeAnnouncements();

    /** A new tree with its "Window" and "Preferences" children. */
    Model();
    /** Another handle on the same tree, with no listeners of its own. */
    Model (const Model& other);
    /** The handle moves to the other's tree; its own listeners stay and now hear that tree. */
    Model& operator= (const Model& other);
    /** Ends any call of this handle's listeners under way. */
    ~Model() override;

    bool operator== (const Model& other) const;
    bool operator!= (const Model& other) const { return ! (*this == other); }

    /** Adds the listener once; then, when what the connected device offers is known, calls its
        modelDeviceSpecificationChanged at once (also when it was already registered). */
    void addListener (Listener& listener) const;
    void removeListener (Listener& listener) const;

    //==========================================================================
    Language getLanguage() const;
    void setLanguage (Language language);

    bool isDeviceUpdateInProgress() const;
    void updateDevice();
    void cancelDeviceUpdate();

    bool getUserFeedbackIsOverdue() const;
    void setUserFeedbackIsOverdue (bool isOverdue);

    /** Tells every listener of every handle, on every call; stores nothing. */
    void clearMeterClipIndicators();

    /** The consent part of the tree, adding an empty "Analytics" child the first time. */
    trelvane::analytics::Model getAnalytics();

    ColourScheme::Role getColourScheme() const;
    void setColourScheme (ColourScheme::Role role);

    bool isSettingsPanelVisible() const;
    void setSettingsPanelVisibility (bool isVisible);

    juce::ValueTree findWindowTree() const;
    juce::ValueTree findPreferencesTree() const;
    juce::ValueTree findDeviceTree() const;

    //==========================================================================
    /** Appends the identity's "Device" subtree; callers add a device only while there is none. */
    void addDevice (const DeviceIdentity& identity);
    /** Rebuilds the existing "Device" subtree from what the device offers, then marks it known. Properties
        written since the device was added are removed, each with its notification. */
    void setDeviceSpecification (const DeviceSpecification& deviceSpecification);
    void removeDevice();

    bool hasDevice() const;
    bool deviceSpecificationKnown() const;
    deviceConstants::DeviceType getTypeOfConnectedDevice() const;
    juce::String getFirmwareVersion() const;
    std::optional<juce::String> getDriverVersion() const;
    bool firmwareIsEncrypted() const;
    bool isDeviceInMsdMode() const;
    /** False when the device's firmware version or encryption could not be read. */
    bool deviceFirmwareVersionKnown() const;
    /** False when this program carries no firmware image for the device's model. */
    bool deviceFirmwareImageAvailable() const;
    /** There is an image for the device, whose version is known, and it runs encrypted firmware whose
        version text is not a suffix of the embedded one. */
    bool deviceFirmwareNeedsUpdate() const;
    /** There is an image for the device, and its firmware needs an update or it is in mass-storage mode. */
    bool deviceNeedsUpdate() const;

    /** Marks the request before the update flag, so whoever reacts to the flag sees the request. */
    void restoreFactoryDefaults();
    bool getFactoryDefaultRequested() const;

    autoGain::Target getAutoGainTarget() const;
    void setAutoGainTarget (autoGain::Target target);

    bool speakersMuted() const;
    void setSpeakersMuted (bool isMuted);
    bool headphonesMuted() const;
    void setHeadphonesMuted (bool isMuted);

    //==========================================================================
    juce::ValueTree findPreampTree (PreampRole role) const;
    std::vector<juce::ValueTree> getAllPreampTrees() const;
    std::set<PreampRole> getPreampRoles() const;
    juce::String getPreampName (PreampRole role) const;

    utils::Level getPreampGainLevel (PreampRole role) const;
    void setPreampGainLevel (PreampRole role, const utils::Level& level);
    bool isPreampMuted (PreampRole role) const;
    void setPreampMuteState (PreampRole role, bool isMuted);

    bool isAutoGainInProgress (PreampRole role) const;
    bool isAutoGainInProgressForAnyPreamp() const;
    void startAutoGain (PreampRole role);
    /** Writes the exit status before clearing the in-progress flag, so its listeners read the final one. */
    void stopAutoGain (PreampRole role, AutoGainExitStatus exitStatus);
    AutoGainExitStatus getAutoGainExitStatus (PreampRole role) const;

    bool isPreampEnhanced (PreampRole role) const;
    void setPreampEnhanced (PreampRole role, bool isEnhanced);
    bool isPhantomPowerEnabled (PreampRole role) const;
    void setPhantomPowerEnabled (PreampRole role, bool isEnabled);
    int getEnhancePresetIndex (PreampRole role) const;
    void setEnhancePresetIndex (PreampRole role, int presetIndex);
    bool isEnhanceEditPanelVisible (PreampRole role) const;
    void setEnhanceEditPanelVisibility (PreampRole role, bool isVisible);

    juce::ValueTree findEnhancePresetTree (PreampRole role, int presetIndex) const;
    /** Empty when that preset's subtree does not exist. */
    std::optional<EnhancePresetModel> getEnhancePresetModel (PreampRole role, int presetIndex) const;

    //==========================================================================
    juce::ValueTree findMixerChannelTree (MixerChannelRole role) const;
    std::vector<juce::ValueTree> getAllMixerChannelTrees() const;
    std::set<MixerChannelRole> getChannelStripRoles() const;
    juce::String getMixerChannelName (MixerChannelRole role) const;

    utils::Level getMixerGainLevel (MixerChannelRole role) const;
    void setMixerGainLevel (MixerChannelRole role, utils::Level level);
    bool getMixerMute (MixerChannelRole role) const;
    void setMixerMute (MixerChannelRole role, bool isMuted);

    //==========================================================================
    juce::ValueTree findMeterTree (MixerChannelRole role) const;
    std::vector<utils::Level> getMeterLevels (MixerChannelRole role) const;
    /** The levels of the channel strip that carries the preamp. */
    std::vector<utils::Level> getMeterLevels (PreampRole role) const;
    /** The channel strip that carries the preamp. */
    static MixerChannelRole getChannelStripRoleOfPreamp (PreampRole role) noexcept;
    void setMeterLevels (MixerChannelRole role, const std::vector<utils::Level>& levels);

    /** Told on the message thread, inside the change, when a channel strip's meter levels change. Kept
        apart from Listener: levels change up to sixty times a second and only meters want them. Shared
        by every handle of the same state tree; a listener must be removed before it is destroyed, and
        one removed during an announcement is not called afterwards. */
    class MeterLevelsListener
    {
    public:
        virtual ~MeterLevelsListener() = default;
        virtual void modelMeterLevelsChanged (MixerChannelRole role) = 0;
    };

    /** A listener is stored at most once. */
    void addMeterLevelsListener (MeterLevelsListener& listener) const;
    void removeMeterLevelsListener (MeterLevelsListener& listener) const;

    /** What hands a device's meter levels to the model (the device mediator). While the meters collect
        the levels at their own frames (the vertical blank of the window they are drawn on), a source
        keeps new levels until asked for them, so readings cost the message thread no wake-up of their
        own; otherwise it hands each change over as it comes. Message thread. */
    class MeterLevelsSource
    {
    public:
        virtual ~MeterLevelsSource() = default;
        /** On: keep new levels for collectMeterLevels. Off: hand them over by themselves again,
            starting with any that wait. */
        virtual void setMeterLevelsCollected (bool collected) = 0;
        /** Hands over the levels that wait, now, if any. */
        virtual void collectMeterLevels() = 0;
    };

    /** One source for every handle of the state tree; it is told at once whether the meters collect.
        clearMeterLevelsSource forgets it only if it is the one set. */
    void setMeterLevelsSource (MeterLevelsSource& source) const;
    void clearMeterLevelsSource (MeterLevelsSource& source) const;
    /** Counted: the meters collect from the first start until as many stops. */
    void startCollectingMeterLevels() const;
    void stopCollectingMeterLevels() const;
    bool isCollectingMeterLevels() const;
    /** Asks the source for the levels that wait; they arrive through setMeterLevels. */
    void collectMeterLevels() const;
    /** Stereo when the strip has exactly two levels. */
    ChannelConfiguration getChannelConfiguration (MixerChannelRole role) const;

private:
    class Hub;
    struct Pass;

    void valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int formerIndex) override;

    template <typename Callback>
    void callListeners (Callback&& callback);

    juce::ValueTree getTree() const;

    std::shared_ptr<Hub> hub;
    mutable juce::ListenerList<Listener> listeners;
};

//==============================================================================
/** Builds one subtree of the state tree. */
class ValueTreeBuilder
{
public:
    virtual ~ValueTreeBuilder() = default;
    virtual juce::ValueTree buildTree() const = 0;

    /** Builds with the one builder it was last given. */
    class Director
    {
    public:
        void setBuilder (std::unique_ptr<ValueTreeBuilder> newBuilder);
        /** Throws std::logic_error when no builder was given. */
        juce::ValueTree buildTree() const;

    private:
        std::unique_ptr<ValueTreeBuilder> builder;
    };
};

/** The root: "Model" with a "Window" and then a "Preferences" child. */
class ApplicationTreeBuilder : public ValueTreeBuilder
{
public:
    juce::ValueTree buildTree() const override;
    void addChildren (juce::ValueTree& root) const;
};

class WindowTreeBuilder : public ValueTreeBuilder
{
public:
    juce::ValueTree buildTree() const override;
};

class PreferencesTreeBuilder : public ValueTreeBuilder
{
public:
    juce::ValueTree buildTree() const override;
};

juce::ValueTree buildApplicationTree();
/** "Device" with the identity's properties, no children. */
juce::ValueTree buildDeviceTree (const DeviceIdentity& identity);
/** "Device" with the identity's properties and its "Preamp", "MixerChannel" and "Meter" children. */
juce::ValueTree buildDeviceTree (const DeviceSpecification& deviceSpecification);
/** Appends one "EnhancePreset" child per built-in preset, carrying only its index. */
void initialiseEnhancePresetTrees (juce::ValueTree& preampTree);

unsigned int getProductId (const juce::ValueTree& deviceTree);
/** Host when the subtree's "index" names no channel strip. */
MixerChannelRole getChannelStripRole (const juce::ValueTree& tree);

/** The first child, in order, that the predicate accepts; an invalid tree when none does. */
juce::ValueTree find (juce::ValueTree parent, std::function<bool (juce::ValueTree&&)> predicate);

/** The stored form of a gain: decibels as a float widened to double, -128 at the floor. */
double toStoredDecibels (const utils::Level& level);
/** A stored decibel value as a gain; -128 dB and below is silence. */
utils::Level fromStoredDecibels (const juce::var& decibels);

} // namespace kalmora

namespace juce
{

/** An array value of the numbers, each widened to double. */
template <typename Number>
var vectorToVar (const std::vector<Number>& numbers)
{
    Array<var> elements;
    elements.ensureStorageAllocated (static_cast<int> (numbers.size()));

    for (const auto number : numbers)
        elements.add (static_cast<double> (number));

    return elements;
}

/** The elements of an array value as numbers; nothing for any other value. */
template <typename Number>
std::vector<Number> varToVector (const var& value)
{
    std::vector<Number> numbers;

    if (const auto* elements = value.getArray())
        for (const auto& element : *elements)
            numbers.push_back (static_cast<Number> (static_cast<double> (element)));

    return numbers;
}

} // namespace juce

template <>
kalmora::PreampRole trelvane::fromVar<kalmora::PreampRole> (const juce::var& value);

/** Meter levels as a one-line JSON array of linear gains, kept as text. */
template <>
struct juce::VariantConverter<std::vector<utils::Level>>
{
    static std::vector<utils::Level> fromVar (const juce::var& value);
    static juce::var toVar (const std::vector<utils::Level>& levels);
};

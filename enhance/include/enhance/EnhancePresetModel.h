#pragma once

#include "enhance/Preset.h"
#include "enhance/TreeConstants.h"

#include <trelvane/ValueTreeProperty.h>

#include <array>

namespace kalmora
{

/** The typed, listenable view of one "EnhancePreset" subtree: one preamp's edits of one built-in preset.

    A cheap handle that lives on the message thread, owned by whoever holds it. Every copy views the
    same tree and hears every change made through any view, but calls only the listeners added to it;
    copying never copies listeners. Listeners are called newest first. */
class EnhancePresetModel
{
public:
    /** Called on the message thread, synchronously with the change. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        virtual void compressionAmountChanged (const EnhancePresetModel&) {}
        virtual void eqBandLevelChanged (const EnhancePresetModel&, enhance::EqBand) {}
        virtual void rumbleReductionChanged (const EnhancePresetModel&) {}
    };

    /** Fills the properties the tree lacks from the built-in preset its "index" names, before any
        listener can hear of it. Throws std::bad_optional_access for an index that names no preset. */
    explicit EnhancePresetModel (juce::ValueTree enhancePresetTree);

    /** A new view over the same tree, with no listeners. */
    EnhancePresetModel (const EnhancePresetModel& other);
    EnhancePresetModel (EnhancePresetModel&& other);

    EnhancePresetModel& operator= (const EnhancePresetModel&) = delete;
    EnhancePresetModel& operator= (EnhancePresetModel&&) = delete;

    ~EnhancePresetModel() = default;

    /** -1 when absent. */
    int getIndex() const;
    PreampRole getPreampRole() const;
    /** "Preset" when the index names no built-in preset. */
    juce::String getName() const;

    enhance::CompressionAmount getCompressionAmount() const;
    void setCompressionAmount (enhance::CompressionAmount amount);

    static std::array<enhance::EqBand, 3> getEqBands();

    /** Linear 0 for a value outside the three bands. */
    utils::Level getEqBandLevel (enhance::EqBand band) const;
    /** Ignores a value outside the three bands. */
    void setEqBandLevel (enhance::EqBand band, utils::Level level);

    enhance::RumbleReduction getRumbleReduction() const;
    void setRumbleReduction (enhance::RumbleReduction rumbleReduction);

    bool hasDefaultSettings() const;
    /** Writes the built-in values back; only the properties that change are announced. */
    void reset();

    enhance::CompressionAmount getDefaultCompressionAmount() const;
    /** Throws std::out_of_range for a value outside the three bands. */
    utils::Level getDefaultEqBandLevel (enhance::EqBand band) const;
    enhance::RumbleReduction getDefaultRumbleReduction() const;

    void addListener (Listener* listener) const;
    void removeListener (Listener* listener) const;

    void writeTo (juce::OutputStream& stream) const;
    /** Takes the stream's properties and children: properties the stream lacks are removed, and every
        change is announced. */
    void readFrom (juce::InputStream& stream);

private:
    void populateMissingProperties();
    void installCallbacks();
    trelvane::ValueTreeProperty<utils::Level>* findBandProperty (enhance::EqBand band);
    const trelvane::ValueTreeProperty<utils::Level>* findBandProperty (enhance::EqBand band) const;

    juce::ValueTree tree;
    trelvane::ValueTreeProperty<int> index;
    trelvane::ValueTreeProperty<enhance::CompressionAmount> compression;
    trelvane::ValueTreeProperty<utils::Level> bassEqBandLevel;
    trelvane::ValueTreeProperty<utils::Level> midEqBandLevel;
    trelvane::ValueTreeProperty<utils::Level> trebleEqBandLevel;
    trelvane::ValueTreeProperty<enhance::RumbleReduction> rumbleReduction;
    enhance::Preset defaultPreset;
    mutable juce::ListenerList<Listener> listeners;
};

/** True when the amounts differ by at most 0.1. */
bool compare (const enhance::Preset& preset, enhance::CompressionAmount amount);
/** True when the preset band's gain is exactly the level; a band without a gain counts as linear 0.
    Throws std::out_of_range for a band value above 2. */
bool compare (const enhance::Preset& preset, enhance::EqBand band, utils::Level level);
/** True when the preset's high-pass frequency and the option's are equal within float precision. */
bool compare (const enhance::Preset& preset, enhance::RumbleReduction rumbleReduction);

} // namespace kalmora

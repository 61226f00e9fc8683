/*
 * Gives typed access to one enhance preset stored in a juce::ValueTree. Each setting is a
 * ValueTreeProperty bound to one property of the tree. The built-in preset at the tree's index
 * supplies the defaults, and that index must exist because it is read with value(). Construction
 * fills in missing properties first and only then installs callbacks, which forward each property
 * change to the registered listeners. The free compare functions test one stored setting against a
 * built-in preset, and hasDefaultSettings combines them.
 */
#include "enhance/EnhancePresetModel.h"

#include <cmath>
#include <limits>

namespace kalmora
{

namespace
{
    namespace ids = enhancePresetTreeConstant;

    // The EqBand value is used directly as the position in Preset::bands.
    std::size_t bandPosition (enhance::EqBand band)
    {
        return static_cast<std::size_t> (static_cast<int> (band));
    }

    /** The band's gain, or 0 dB for a band that has none. */
    utils::Level gainOrUnity (const ada::FilterParameters& band)
    {
        // A level of 1 is unity gain.
        return ada::getLevel (band).value_or (utils::Level (1.0f));
    }

    // This is a relative test: 80 and 80.000005 differ by less than epsilon × 80, so they count as
    // equal. The second test lets values near zero match.
    bool approximatelyEqual (float first, float second)
    {
        const auto difference = std::abs (first - second);
        return difference <= std::numeric_limits<float>::epsilon() * std::max (std::abs (first), std::abs (second)) ||
               difference < std::numeric_limits<float>::min();
    }
} // namespace

PreampRole getPreampRole (const juce::ValueTree& tree)
{
    // An index that names no known role falls back to host.
    return PreampRole::fromIndex (static_cast<int> (tree[multiTreeConstant::index])).value_or (PreampRole::host);
}

//==============================================================================
EnhancePresetModel::EnhancePresetModel (juce::ValueTree enhancePresetTree)
    : tree (std::move (enhancePresetTree))
    , index (tree, multiTreeConstant::index)
    , compression (tree, ids::compression)
    , bassEqBandLevel (tree, ids::bassEqBandLevel)
    , midEqBandLevel (tree, ids::midEqBandLevel)
    , trebleEqBandLevel (tree, ids::trebleEqBandLevel)
    , rumbleReduction (tree, ids::rumbleReduction)
    , defaultPreset (enhance::findPresetAt (getIndex()).value())
{
    // Filled before the callbacks exist, so filling is announced to no listener of this view.
    populateMissingProperties();
    installCallbacks();
}

// Copying a ValueTree shares its data, so the copy is a second view of the same tree. It starts
// with no listeners and installs its own callbacks.
EnhancePresetModel::EnhancePresetModel (const EnhancePresetModel& other)
    : EnhancePresetModel (other.tree)
{
}

// Like the copy constructor, this binds to the same tree and does not take over the other model's
// listeners.
EnhancePresetModel::EnhancePresetModel (EnhancePresetModel&& other)
    : EnhancePresetModel (other.tree)
{
}

void EnhancePresetModel::populateMissingProperties()
{
    // The defaults are written into the shared tree, so every later view of it finds them already
    // present.
    if (! compression.isPresent())
        compression.set (defaultPreset.compressionAmount);

    for (auto band : getEqBands())
    {
        auto* property = findBandProperty (band);
        if (! property->isPresent())
            property->set (gainOrUnity (defaultPreset.bands[bandPosition (band)]));
    }

    if (! rumbleReduction.isPresent())
        rumbleReduction.set (getDefaultRumbleReduction());
}

void EnhancePresetModel::installCallbacks()
{
    compression.onChange = [this]
    { listeners.call ([this] (Listener& listener) { listener.compressionAmountChanged (*this); }); };

    for (auto band : getEqBands())
    {
        // The band is captured by value, so each callback reports its own band.
        findBandProperty (band)->onChange = [this, band]
        { listeners.call ([this, band] (Listener& listener) { listener.eqBandLevelChanged (*this, band); }); };
    }

    rumbleReduction.onChange = [this]
    { listeners.call ([this] (Listener& listener) { listener.rumbleReductionChanged (*this); }); };
}

// This returns nullptr only for a value outside the three bands. getEqBands yields just those
// three, so loops over it dereference the result without a check.
trelvane::ValueTreeProperty<utils::Level>* EnhancePresetModel::findBandProperty (enhance::EqBand band)
{
    switch (band)
    {
    case enhance::EqBand::bass:
        return &bassEqBandLevel;
    case enhance::EqBand::mid:
        return &midEqBandLevel;
    case enhance::EqBand::treble:
        return &trebleEqBandLevel;
    }

    return nullptr;
}

const trelvane::ValueTreeProperty<utils::Level>* EnhancePresetModel::findBandProperty (enhance::EqBand band) const
{
    return const_cast<EnhancePresetModel*> (this)->findBandProperty (band);
}

//==============================================================================
int EnhancePresetModel::getIndex() const
{
    // -1 marks a missing index; findPresetAt gives none for it, so getName then falls back to
    // "Preset".
    return index.isPresent() ? index.get() : -1;
}

PreampRole EnhancePresetModel::getPreampRole() const
{
    // The role is read from the parent tree's index, not from this preset's own index.
    return kalmora::getPreampRole (tree.getParent());
}

juce::String EnhancePresetModel::getName() const
{
    if (auto preset = enhance::findPresetAt (getIndex()))
        return preset->name;

    return "Preset";
}

enhance::CompressionAmount EnhancePresetModel::getCompressionAmount() const
{
    return compression.get();
}

void EnhancePresetModel::setCompressionAmount (enhance::CompressionAmount amount)
{
    compression.set (amount);
}

std::array<enhance::EqBand, 3> EnhancePresetModel::getEqBands()
{
    return { enhance::EqBand::bass, enhance::EqBand::mid, enhance::EqBand::treble };
}

utils::Level EnhancePresetModel::getEqBandLevel (enhance::EqBand band) const
{
    // A band with no property reads as level 0.
    if (const auto* property = findBandProperty (band))
        return property->get();

    return utils::Level (0.0f);
}

void EnhancePresetModel::setEqBandLevel (enhance::EqBand band, utils::Level level)
{
    if (auto* property = findBandProperty (band))
        property->set (level);
}

enhance::RumbleReduction EnhancePresetModel::getRumbleReduction() const
{
    return rumbleReduction.get();
}

void EnhancePresetModel::setRumbleReduction (enhance::RumbleReduction newRumbleReduction)
{
    rumbleReduction.set (newRumbleReduction);
}

//==============================================================================
bool EnhancePresetModel::hasDefaultSettings() const
{
    // Each setting has its own tolerance: compression within 0.1 percent, band levels exactly, and
    // rumble reduction by relative frequency.
    if (! compare (defaultPreset, getCompressionAmount()))
        return false;

    for (auto band : getEqBands())
        if (! compare (defaultPreset, band, getEqBandLevel (band)))
            return false;

    return compare (defaultPreset, getRumbleReduction());
}

void EnhancePresetModel::reset()
{
    // This goes through the public setters, so the tree is changed by the same path as any other
    // edit.
    setCompressionAmount (getDefaultCompressionAmount());

    for (auto band : getEqBands())
        setEqBandLevel (band, getDefaultEqBandLevel (band));

    setRumbleReduction (getDefaultRumbleReduction());
}

enhance::CompressionAmount EnhancePresetModel::getDefaultCompressionAmount() const
{
    return defaultPreset.compressionAmount;
}

utils::Level EnhancePresetModel::getDefaultEqBandLevel (enhance::EqBand band) const
{
    return gainOrUnity (defaultPreset.bands.at (bandPosition (band)));
}

enhance::RumbleReduction EnhancePresetModel::getDefaultRumbleReduction() const
{
    // A default preset whose high-pass frequency is not one of the options gets None.
    return enhance::RumbleReduction::fromFrequency (defaultPreset.highPassFrequency)
        .value_or (enhance::RumbleReduction (enhance::RumbleReduction::None));
}

//==============================================================================
void EnhancePresetModel::addListener (Listener* listener) const
{
    // The listener list can be changed from const methods, so registering a listener does not
    // count as changing the preset.
    listeners.add (listener);
}

void EnhancePresetModel::removeListener (Listener* listener) const
{
    listeners.remove (listener);
}

void EnhancePresetModel::writeTo (juce::OutputStream& stream) const
{
    tree.writeToStream (stream);
}

void EnhancePresetModel::readFrom (juce::InputStream& stream)
{
    const auto streamTree = juce::ValueTree::readFromStream (stream);
    // The stream's properties and children replace this tree's in place, with no undo manager, so
    // other views of the tree see the new values. defaultPreset is not rebuilt.
    tree.copyPropertiesAndChildrenFrom (streamTree, nullptr);
}

//==============================================================================
bool compare (const enhance::Preset& preset, enhance::CompressionAmount amount)
{
    // Example: a preset at 75 percent matches 75.05 but not 75.2.
    return std::abs (preset.compressionAmount.getPercent() - amount.getPercent()) <= 0.1f;
}

bool compare (const enhance::Preset& preset, enhance::EqBand band, utils::Level level)
{
    const auto& filter = preset.bands.at (bandPosition (band));
    // The comparison is exact, and a filter with no level counts as level 0.
    return ada::getLevel (filter).value_or (utils::Level (0.0f)) == level;
}

bool compare (const enhance::Preset& preset, enhance::RumbleReduction rumbleReduction)
{
    // getFrequency throws for an option that is not in the table.
    return approximatelyEqual (preset.highPassFrequency, rumbleReduction.getFrequency());
}

} // namespace kalmora

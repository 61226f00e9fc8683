#pragma once

#include <utils/Level.h>

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <utility>

namespace trelvane
{

/** A typed view of one property of one tree, converted with juce::VariantConverter<T>. It tells its
    owner, through the change callback, when that property of that very tree changes.

    Lives on the message thread, with its tree; destroyed by its owner, which ends the registration
    with the tree together with the held tree handle. Not copyable: the registration is by address. */
template <typename T>
class ValueTreeProperty : public juce::ValueTree::Listener
{
public:
    ValueTreeProperty (juce::ValueTree tree, const juce::Identifier& identifier)
        : valueTree (std::move (tree))
        , propertyIdentifier (identifier)
    {
        valueTree.addListener (this);
    }

    ValueTreeProperty (const ValueTreeProperty&) = delete;
    ValueTreeProperty& operator= (const ValueTreeProperty&) = delete;

    ~ValueTreeProperty() override = default;

    T get() const { return juce::VariantConverter<T>::fromVar (valueTree[propertyIdentifier]); }

    void set (const T& value)
    {
        valueTree.setProperty (propertyIdentifier, juce::VariantConverter<T>::toVar (value), nullptr);
    }

    bool isPresent() const { return valueTree.hasProperty (propertyIdentifier); }

    const juce::Identifier& getIdentifier() const noexcept { return propertyIdentifier; }

    /** Called with no arguments after the property changed or was removed. */
    std::function<void()> onChange;

    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property) override
    {
        if (changedTree != valueTree || property != propertyIdentifier)
            return;

        // A copy: the callback may replace itself.
        if (auto callback = onChange)
            callback();
    }

private:
    juce::ValueTree valueTree;
    juce::Identifier propertyIdentifier;
};

} // namespace trelvane

/** A level stored as its linear gain; an absent or non-numeric property reads as unity gain (0 dB). */
template <>
struct juce::VariantConverter<utils::Level>
{
    static utils::Level fromVar (const juce::var& v)
    {
        if (v.isInt() || v.isInt64() || v.isDouble() || v.isBool())
            return utils::Level (static_cast<float> (static_cast<double> (v)));

        return utils::Level (1.0f);
    }

    static juce::var toVar (const utils::Level& level) { return static_cast<double> (level.toGain()); }
};

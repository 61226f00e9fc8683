/*
 * Loads one embedded translation resource as localised strings.
 */
#include "localisation/Localisation.h"

#include <BinaryData.h>

namespace kalmora
{

juce::LocalisedStrings getTranslations (const juce::String& name)
{
    const auto resourceName = name + "_strings";
    auto size = 0;
    const auto* data = BinaryData::getNamedResource (resourceName.toRawUTF8(), size);

    // A missing resource, looked up as the name plus "_strings", yields an empty mapping instead
    // of failing.
    const auto text = data != nullptr ? juce::String::createStringFromData (data, size) : juce::String();
    return juce::LocalisedStrings (text, false);
}

} // namespace kalmora

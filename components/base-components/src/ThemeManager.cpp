#include "base-components/ThemeManager.h"

#include <trelvane/SettingsDirectory.h>

namespace kalmora
{

namespace
{
    const juce::Identifier themeType { "Theme" };
    const juce::Identifier colourSchemeProperty { "colourScheme" };

    // A role the pages cannot show (its radio button or background does not exist) is taken as System.
    ColourScheme::Role toKnownRole (int value)
    {
        if (value < ColourScheme::System || value > ColourScheme::Dark)
            return ColourScheme::System;

        return static_cast<ColourScheme::Role> (value);
    }
} // namespace

juce::File getUserThemeSettingsFile()
{
    return trelvane::getUserSettingsDirectory().getChildFile ("theme.xml");
}

ThemeManager::ThemeManager (Model modelToKeep)
    : model (std::move (modelToKeep))
{
    // A missing, unreadable or malformed file leaves the model's own role alone.
    if (const auto tree = juce::ValueTree::fromXml (getUserThemeSettingsFile().loadFileAsString()); tree.isValid())
        model.setColourScheme (toKnownRole (static_cast<int> (tree[colourSchemeProperty])));

    // Only now, so that loading does not write the file back.
    model.addListener (*this);
}

ThemeManager::~ThemeManager()
{
    model.removeListener (*this);
}

void ThemeManager::modelColourSchemeChanged()
{
    juce::ValueTree tree { themeType };
    tree.setProperty (colourSchemeProperty, static_cast<int> (model.getColourScheme()), nullptr);

    const auto file = getUserThemeSettingsFile();

    // The settings folder may not exist yet on a fresh installation. A failure loses only the choice.
    file.getParentDirectory().createDirectory();
    file.replaceWithText (tree.toXmlString(), false, false, "\r\n");
}

} // namespace kalmora

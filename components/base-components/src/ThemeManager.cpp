#include "base-components/ThemeManager.h"

#include <trelvane/SettingsDirectory.h>

#include <optional>

namespace kalmora
{

namespace
{
    const juce::Identifier themeType { "Theme" };
    const juce::Identifier colourSchemeProperty { "colourScheme" };

    /** The role the file's value names: only the number of one of the three roles counts, as any
        other value (a name, a fraction, a role the pages cannot show) is not something we wrote. */
    std::optional<ColourScheme::Role> roleFrom (const juce::String& text)
    {
        const auto trimmed = text.trim();
        if (trimmed.isEmpty() || trimmed.length() > 9 || ! trimmed.containsOnly ("0123456789"))
            return std::nullopt;

        const auto value = trimmed.getIntValue();
        if (value < ColourScheme::System || value > ColourScheme::Dark)
            return std::nullopt;

        return static_cast<ColourScheme::Role> (value);
    }
} // namespace

juce::File getUserThemeSettingsFile()
{
    return trelvane::getUserSettingsDirectory().getChildFile ("theme.xml");
}

ThemeManager::ThemeManager (Model modelToKeep)
    : model (std::move (modelToKeep))
    , file (getUserThemeSettingsFile(), maximumFileSize)
{
    // A missing or refused file, or one without a role, leaves the model's own role alone.
    if (const auto xml = file.readXml(); xml != nullptr && xml->hasAttribute (colourSchemeProperty.toString()))
    {
        if (const auto role = roleFrom (xml->getStringAttribute (colourSchemeProperty.toString())))
            model.setColourScheme (*role);
        else
            file.markRefused ("its colourScheme " + xml->getStringAttribute (colourSchemeProperty.toString()).quoted() +
                              " is not a role");
    }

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

    // The settings folder may not exist yet on a fresh installation. A failure is logged and loses only
    // the choice; the role stays in the model for this run.
    file.getFile().getParentDirectory().createDirectory();
    file.write (tree.toXmlString());
}

} // namespace kalmora

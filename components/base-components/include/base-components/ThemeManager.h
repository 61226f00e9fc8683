#pragma once

#include <model/Model.h>

namespace kalmora
{

/** theme.xml in the per-user settings folder. */
juce::File getUserThemeSettingsFile();

/** Keeps the user's colour-scheme role in theme.xml: loads it into the model when constructed and
    rewrites the file whenever the model's role changes. Lives on the message thread; the application
    object owns it, from before the main window until after it. */
class ThemeManager : private Model::Listener
{
public:
    explicit ThemeManager (Model model);
    ~ThemeManager() override;

    ThemeManager (const ThemeManager&) = delete;
    ThemeManager& operator= (const ThemeManager&) = delete;

    void modelColourSchemeChanged() override;

private:
    Model model;
};

} // namespace kalmora

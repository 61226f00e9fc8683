#pragma once

#include <model/Model.h>
#include <trelvane/SafeFile.h>

namespace kalmora
{

/** theme.xml in the per-user settings folder. */
juce::File getUserThemeSettingsFile();

/** Keeps the user's colour-scheme role in theme.xml: loads it into the model when constructed and
    rewrites the file whenever the model's role changes. A file it cannot use (not a regular file, too
    large, not XML, a role that is not one of the three) counts as missing and is kept aside when the
    role is first written. Lives on the message thread; the application
    object owns it, from before the main window until after it. */
class ThemeManager : private Model::Listener
{
public:
    explicit ThemeManager (Model model);
    ~ThemeManager() override;

    ThemeManager (const ThemeManager&) = delete;
    ThemeManager& operator= (const ThemeManager&) = delete;

    void modelColourSchemeChanged() override;

    /** Far above the hundred bytes the file holds. */
    static constexpr size_t maximumFileSize = 1024 * 1024;

private:
    Model model;
    trelvane::SafeFile file;
};

} // namespace kalmora

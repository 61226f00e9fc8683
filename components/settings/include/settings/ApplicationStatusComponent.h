#pragma once

#include <model/ColourScheme.h>
#include <model/Model.h>

#include <widgets/HyperlinkButton.h>
#include <widgets/RadioButton.h>
#include <widgets/RadioGroup.h>

#include <trelvane/ComponentWithMinimumRequiredSize.h>
#include <trelvane/Label.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace kalmora
{

namespace constants
{
    /** Above the theme heading. */
    inline const juce::FlexItem::Margin themeHeadingMargin { 10.0f, 0.0f, 0.0f, 0.0f };
} // namespace constants

/** The "Theme" heading. Message thread; owned by the application status. */
class ThemeHeading : public trelvane::Label
{
public:
    ThemeHeading();
};

/** System, Light and Dark, in role order: the selected index is the role. Message thread; owned by the
    application status. */
class ThemeSelector : public RadioGroup
{
public:
    ThemeSelector();

    static std::unique_ptr<RadioButton> createRadioButton (ColourScheme::Role role);
};

/** The licence terms of the technologies the application uses. */
juce::URL getTechnologyLicensesUrl();

/** The application section of the settings page: the version, the licence link and the theme choice. The
    choice is read from the model once, at construction; a new choice rebuilds the window (and with it a new
    page), so it is never refreshed.

    Lives on the message thread; owned by the settings section that shows it. */
class ApplicationStatusComponent : public trelvane::ComponentWithMinimumRequiredSize
{
public:
    explicit ApplicationStatusComponent (Model model,
                                         HyperlinkButton::UrlOpener urlOpener = HyperlinkButton::openInDefaultBrowser);
    ~ApplicationStatusComponent() override;

    const trelvane::Label& getVersionLabel() const noexcept { return versionLabel; }
    HyperlinkButton& getLicenseLink() noexcept { return licenseLink; }
    const ThemeHeading& getThemeHeading() const noexcept { return *themeHeading; }
    ThemeSelector& getThemeSelector() noexcept { return *themeSelector; }

    void resized() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    int getMinimumRequiredHeight() const override;
    int getMinimumRequiredWidth() const override;

private:
    Model model;
    trelvane::Label versionLabel;
    HyperlinkButton licenseLink;
    std::unique_ptr<ThemeHeading> themeHeading;
    std::unique_ptr<ThemeSelector> themeSelector;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ApplicationStatusComponent)
};

} // namespace kalmora

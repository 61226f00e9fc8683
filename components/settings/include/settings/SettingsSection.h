#pragma once

#include <trelvane/ComponentWithMinimumRequiredSize.h>
#include <trelvane/Label.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace kalmora
{

namespace settings::constants
{
    /** Below a section title. */
    inline const juce::FlexItem::Margin titleMargin { 0.0f, 0.0f, 10.0f, 0.0f };
} // namespace settings::constants

/** A titled container on the settings page: a bold title that keyboard and screen-reader focus can land
    on, and one content part below it. The section itself is skipped by assistive technology.

    Lives on the message thread; owned by the settings panel. */
class SettingsSection : public trelvane::ComponentWithMinimumRequiredSize
{
public:
    SettingsSection (const juce::String& title, std::unique_ptr<trelvane::ComponentWithMinimumRequiredSize> content);
    ~SettingsSection() override;

    void setSectionTitle (const juce::String& title);

    const trelvane::Label& getTitleLabel() const noexcept { return titleLabel; }
    trelvane::ComponentWithMinimumRequiredSize& getContent() const noexcept { return *content; }

    void resized() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    int getMinimumRequiredHeight() const override;
    int getMinimumRequiredWidth() const override;

private:
    trelvane::Label titleLabel;
    std::unique_ptr<trelvane::ComponentWithMinimumRequiredSize> content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsSection)
};

} // namespace kalmora

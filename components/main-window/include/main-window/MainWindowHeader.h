#pragma once

#include <base-components/IconComponent.h>
#include <model/Model.h>
#include <trelvane/IgnoredComponent.h>
#include <widgets/MuteButton.h>
#include <widgets/PushButton.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace kalmora
{

namespace constants::header
{
    /** Top, right, bottom, left around the logo. */
    inline const juce::FlexItem::Margin logoMargin { 3.5f, 0.0f, 3.0f, 0.0f };
    /** Top, right, bottom, left around each header button. */
    inline const juce::FlexItem::Margin buttonMargin { 0.0f, 0.0f, 0.0f, 5.0f };
} // namespace constants::header

/** The strip above every page: the product logo, the headphone and speaker mutes (shown only while
    what the connected device offers is known) and the Settings button (disabled while the settings
    page shows). Clicks write the model; the buttons show what the model holds.

    Message thread; owned by the main window component, rebuilt with it. */
class MainWindowHeader : public trelvane::IgnoredComponent, private Model::Listener
{
public:
    struct ChildComponentIds
    {
        static const juce::String headphoneMuteButton;
        static const juce::String speakerMuteButton;
    };

    explicit MainWindowHeader (const Model& model);
    ~MainWindowHeader() override;

    void resized() override;

    IconComponent& getLogo() noexcept { return logo; }
    MuteButton& getHeadphoneMuteButton() noexcept { return headphoneMuteButton; }
    MuteButton& getSpeakerMuteButton() noexcept { return speakerMuteButton; }
    PushButton& getSettingsButton() noexcept { return settingsButton; }

private:
    void modelDeviceSpecificationChanged() override;
    void modelKalmoraDeviceRemoved() override;
    void modelSettingsPanelVisibilityChanged() override;
    void modelSpeakersMutedChanged() override;
    void modelHeadphonesMutedChanged() override;

    Model model;
    IconComponent logo;
    MuteButton headphoneMuteButton;
    MuteButton speakerMuteButton;
    PushButton settingsButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindowHeader)
};

} // namespace kalmora

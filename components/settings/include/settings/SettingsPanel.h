#pragma once

#include "settings/DeviceSettingsComponent.h"
#include "settings/SettingsSection.h"

#include <model/Model.h>

#include <base-components/IconComponent.h>
#include <widgets/Button.h>
#include <widgets/HyperlinkButton.h>
#include <widgets/PanelComponent.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace kalmora
{

/** The settings page, shown in place of the other pages while the model says the settings are visible:
    the application section, the device settings and the analytics section stacked from the top, the
    maker's logo at the bottom right, and a close button in the header. It never decides which page is
    shown; it only writes the model. The page does not scroll: when the parts do not fit, they shrink.

    Lives on the message thread; built by the page controller, owned by the main window component
    until the next page replaces it (also from inside its own close button's click). */
class SettingsPanel : public PanelComponent, private Model::Listener
{
public:
    static const juce::String& componentId;

    static constexpr int logoStripHeight = 35;
    static constexpr int panelHeaderHeight = 40;
    static const juce::BorderSize<int> logoPadding;
    static const juce::BorderSize<int> sectionsBoundsMargin;
    static const juce::FlexItem::Margin sectionsMargin;
    /** What is left of the gap below each part when the parts are too tall together. */
    static constexpr float minimumSectionsGap = 10.0f;

    /** The links on the page open through the opener and the factory reset asks through the confirmer;
        the product's open the default browser and the system's OK/Cancel box. */
    explicit SettingsPanel (Model model, HyperlinkButton::UrlOpener urlOpener = HyperlinkButton::openInDefaultBrowser,
                            Confirmer confirmer = makeNativeConfirmer());
    ~SettingsPanel() override;

    SettingsSection& getApplicationSection() noexcept { return applicationSection; }
    DeviceSettingsComponent& getDeviceSettings() noexcept { return deviceSettings; }
    SettingsSection& getAnalyticsSection() noexcept { return analyticsSection; }
    IconComponent& getLogo() noexcept { return logo; }
    juce::Rectangle<int> getSectionsBounds() const noexcept { return sectionsBounds; }

    void resized() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    std::unique_ptr<Button> createCloseButton();
    void updateSectionsLayout();

    void modelKalmoraDeviceAdded() override;
    void modelDeviceSpecificationChanged() override;
    void modelKalmoraDeviceRemoved() override;

    Model model;
    SettingsSection applicationSection;
    DeviceSettingsComponent deviceSettings;
    SettingsSection analyticsSection;
    IconComponent logo;
    juce::Rectangle<int> sectionsBounds;

    // The panel hears device changes through a handle made after its parts: handles are called in
    // the order they were made, so the device settings have taken in a change before the panel
    // measures them again.
    Model layoutModel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsPanel)
};

} // namespace kalmora

#include "settings/SettingsPanel.h"

#include "settings/AnalyticsConsentComponent.h"
#include "settings/ApplicationStatusComponent.h"

#include <base-components/Icons.h>
#include <widgets/PushButton.h>

#include <trelvane/Project.h>

namespace kalmora
{

namespace
{
    const juce::String settingsPanelId { "settingsPanel" };
} // namespace

const juce::String& SettingsPanel::componentId = settingsPanelId;

const juce::BorderSize<int> SettingsPanel::logoPadding { 0, 15, 15, 15 };
const juce::BorderSize<int> SettingsPanel::sectionsBoundsMargin { 10, 30, 10, 30 };
const juce::FlexItem::Margin SettingsPanel::sectionsMargin { 0.0f, 0.0f, 25.0f, 0.0f };

SettingsPanel::SettingsPanel (Model modelToUse, HyperlinkButton::UrlOpener urlOpener, Confirmer confirmer)
    : model (std::move (modelToUse))
    , applicationSection (trelvane::getProjectName(), std::make_unique<ApplicationStatusComponent> (model, urlOpener))
    , deviceSettings (model, std::move (confirmer))
    , analyticsSection (juce::translate ("Analytics"),
                        std::make_unique<AnalyticsConsentComponent> (model.getAnalytics(), urlOpener))
    , logo (getTrelvaneLogo())
    , layoutModel (model)
{
    setComponentID (componentId);

    // The panel base is a focus container; here the parts are reached in the window's own order.
    setFocusContainerType (FocusContainerType::none);

    addAndMakeVisible (applicationSection);
    addAndMakeVisible (deviceSettings);
    addAndMakeVisible (analyticsSection);

    logo.setAccessible (false);
    logo.setPlacement (juce::RectanglePlacement::xRight);
    addAndMakeVisible (logo);

    setPanelHeaderButton (createCloseButton());
    setPanelTitle (juce::translate ("Settings"));

    // Last, so that no callback reaches a part still being built; the destructor removes it first.
    layoutModel.addListener (*this);
}

SettingsPanel::~SettingsPanel()
{
    layoutModel.removeListener (*this);
}

std::unique_ptr<Button> SettingsPanel::createCloseButton()
{
    auto button = std::make_unique<PushButton>();
    button->setIcon (getCloseIcon());
    button->setButtonTitle (juce::translate ("Close Settings"));

    // The page controller replaces this page inside the write; nothing here runs after it.
    button->onClick = [this] { model.setSettingsPanelVisibility (false); };
    return button;
}

void SettingsPanel::resized()
{
    auto bounds = getLocalBounds();

    logo.setBounds (
        logoPadding.subtractedFrom (bounds.removeFromBottom (std::min (logoStripHeight, bounds.getHeight()))));

    setPanelHeaderHeight (panelHeaderHeight);

    bounds.removeFromTop (std::min (panelHeaderHeight, bounds.getHeight()));
    sectionsBounds = sectionsBoundsMargin.subtractedFrom (bounds);

    updateSectionsLayout();
}

void SettingsPanel::updateSectionsLayout()
{
    juce::FlexBox box;
    box.flexDirection = juce::FlexBox::Direction::column;
    box.flexWrap = juce::FlexBox::Wrap::noWrap;
    box.justifyContent = juce::FlexBox::JustifyContent::flexStart;
    box.alignItems = juce::FlexBox::AlignItems::stretch;

    box.items.add (juce::FlexItem (applicationSection)
                       .withHeight (static_cast<float> (applicationSection.getMinimumRequiredHeight()))
                       .withMargin (sectionsMargin));
    box.items.add (juce::FlexItem (deviceSettings)
                       .withHeight (deviceSettings.getMinimumRequiredHeight())
                       .withMargin (sectionsMargin));
    box.items.add (juce::FlexItem (analyticsSection)
                       .withHeight (static_cast<float> (analyticsSection.getMinimumRequiredHeight()))
                       .withMargin (sectionsMargin));

    box.performLayout (sectionsBounds);
}

void SettingsPanel::modelKalmoraDeviceAdded()
{
    updateSectionsLayout();
}

void SettingsPanel::modelDeviceSpecificationChanged()
{
    updateSectionsLayout();
}

void SettingsPanel::modelKalmoraDeviceRemoved()
{
    updateSectionsLayout();
}

std::unique_ptr<juce::AccessibilityHandler> SettingsPanel::createAccessibilityHandler()
{
    return createIgnoredAccessibilityHandler (*this);
}

} // namespace kalmora

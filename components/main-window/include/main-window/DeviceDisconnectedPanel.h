#pragma once

#include <trelvane/Label.h>
#include <widgets/HyperlinkButton.h>
#include <widgets/PanelComponent.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace kalmora
{

/** The help centre home page of the support site. */
juce::URL getHelpCentreUrl();

/** The support site's page for a new support request. */
juce::URL getSupportUrl();

/** The page shown while no Kalmora is connected: asks for the interface, shows it and links to the
    support site. Message thread; built by the page controller for one page change and deleted by it
    at the next. */
class DeviceDisconnectedPanel : public PanelComponent
{
public:
    struct ChildComponentIds
    {
        /** The panel's own id. */
        static const juce::String panel;
    };

    /** The opener is what a click on either link does with its URL. */
    explicit DeviceDisconnectedPanel (HyperlinkButton::UrlOpener urlOpener = HyperlinkButton::openInDefaultBrowser);
    ~DeviceDisconnectedPanel() override;

    void resized() override;

    const trelvane::Label& getTitleLabel() const noexcept { return titleLabel; }
    const trelvane::Label& getBodyLabel() const noexcept { return bodyLabel; }
    const juce::ImageComponent& getIllustration() const noexcept { return illustration; }
    const trelvane::Label& getHelpLabel() const noexcept { return helpLabel; }
    HyperlinkButton& getHelpCentreLink() noexcept { return helpCentreLink; }
    HyperlinkButton& getContactSupportLink() noexcept { return contactSupportLink; }

private:
    trelvane::Label titleLabel;
    trelvane::Label bodyLabel;
    juce::ImageComponent illustration { juce::String() };
    trelvane::Label helpLabel;
    HyperlinkButton helpCentreLink;
    HyperlinkButton contactSupportLink;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceDisconnectedPanel)
};

} // namespace kalmora

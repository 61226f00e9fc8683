/*
 * Builds the page shown when no device is connected: a title, an instruction, an illustration that
 * takes the spare height, and two links to the support site. The constructor sets up every child
 * once. Text goes through juce::translate, and label styling comes from the shared status-panel
 * helpers. resized lays the children out top to bottom in a centred flex column inside the panel's
 * padding. Both links are built from the same UrlOpener parameter.
 */
#include "main-window/DeviceDisconnectedPanel.h"

#include <base-components/FontScheme.h>
#include <base-components/Images.h>

#include <widgets/Column.h>

#include "StatusPanelLayout.h"

namespace kalmora
{

namespace
{
    // The maker's support site; the host stays under the reserved domain until a real one is chosen,
    // so a click never reaches an unknown server.
    const juce::String supportSite { "https://support.kalmora-zez.invalid" };
} // namespace

juce::URL getHelpCentreUrl()
{
    // Both link URLs are built on the one site string, so changing the host moves the help centre
    // and the request form together.
    return juce::URL (supportSite + "/hc");
}

juce::URL getSupportUrl()
{
    return juce::URL (supportSite + "/hc/requests/new");
}

const juce::String DeviceDisconnectedPanel::ChildComponentIds::panel { "deviceDisconnectedPanel" };

DeviceDisconnectedPanel::DeviceDisconnectedPanel (HyperlinkButton::UrlOpener urlOpener)
    : helpCentreLink (urlOpener)
    , contactSupportLink (urlOpener)
{
    setComponentID (ChildComponentIds::panel);

    statusPanel::setUpLabel (titleLabel, juce::translate ("Connect your Kalmora"), fontId::h1, true);
    addAndMakeVisible (titleLabel);
    statusPanel::setUpLabel (bodyLabel,
                             juce::translate ("Connect a USB cable and check that the computer icon is lit white."),
                             fontId::h3, true);
    addAndMakeVisible (bodyLabel);

    illustration.setTitle (juce::translate ("Illustration of Device"));
    // The same centred placement is passed to setImage and to setImagePlacement.
    illustration.setImage (getDisconnectedImage(), statusPanel::centredPicture);
    illustration.setImagePlacement (statusPanel::centredPicture);
    addAndMakeVisible (illustration);

    statusPanel::setUpLabel (helpLabel, juce::translate ("Need more help?"), fontId::body, false);
    addAndMakeVisible (helpLabel);

    helpCentreLink.setText (juce::translate ("Help Centre"));
    helpCentreLink.setUrl (getHelpCentreUrl());
    helpCentreLink.setTextJustification (juce::Justification::right);
    addAndMakeVisible (helpCentreLink);

    contactSupportLink.setText (juce::translate ("Contact Support"));
    contactSupportLink.setUrl (getSupportUrl());
    contactSupportLink.setTextJustification (juce::Justification::left);
    addAndMakeVisible (contactSupportLink);
}

DeviceDisconnectedPanel::~DeviceDisconnectedPanel() = default;

void DeviceDisconnectedPanel::resized()
{
    using namespace statusPanel;
    auto box = createColumn (juce::FlexBox::AlignItems::center);

    box.items.add (fittedLabel (titleLabel).withMargin ({ 0.0f, 0.0f, 10.0f, 0.0f }));
    box.items.add (fittedLabel (bodyLabel));
    // Only the illustration has a flex factor, so it takes whatever height the labels and links
    // leave. Stretching makes it span the column's full width. The margins put 20 px above it and
    // 15 px below.
    box.items.add (juce::FlexItem (illustration)
                       .withFlex (1.0f)
                       .withMargin ({ 20.0f, 0.0f, 15.0f, 0.0f })
                       .withAlignSelf (juce::FlexItem::AlignSelf::stretch));
    // The 10 px bottom margin separates the help prompt from the two links under it, as the
    // title's margin does for the body text.
    box.items.add (fittedLabel (helpLabel).withMargin ({ 0.0f, 0.0f, 10.0f, 0.0f }));
    box.items.add (fittedButton (helpCentreLink));
    box.items.add (fittedButton (contactSupportLink));

    // The column is laid out in the local bounds with the status-panel padding taken off, so
    // nothing is drawn into that border.
    box.performLayout (padding.subtractedFrom (getLocalBounds()));
}

} // namespace kalmora

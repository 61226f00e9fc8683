/*
 * Asks the user to start a device update. The column shows the title, the explanation, a picture
 * of the connected device, a warning and a Start Update button. Clicking the button calls the
 * model's updateDevice. The panel keeps its own model handle, and the click handler holds a
 * separate copy.
 */
#include "main-window/UpdatePromptPanel.h"

#include <base-components/FontScheme.h>
#include <base-components/Images.h>

#include <widgets/Column.h>

#include "StatusPanelLayout.h"

namespace kalmora
{

UpdatePromptPanel::UpdatePromptPanel (Model modelToUse)
    : model (std::move (modelToUse))
{
    statusPanel::setUpLabel (titleLabel, juce::translate ("Update Available"), fontId::h1, true);
    addAndMakeVisible (titleLabel);
    statusPanel::setUpLabel (
        bodyLabel, juce::translate ("Your Kalmora will need to update before you can use it with Kalmora Zez."),
        fontId::h3, true);
    addAndMakeVisible (bodyLabel);

    // The picture is chosen once, from the device type connected at construction; nothing here
    // changes it later.
    devicePicture.setImage (getDeviceImage (model.getTypeOfConnectedDevice()), statusPanel::centredPicture);
    devicePicture.setImagePlacement (statusPanel::centredPicture);
    devicePicture.setAccessible (false);
    addAndMakeVisible (devicePicture);

    statusPanel::setUpLabel (
        warningLabel,
        juce::translate ("Please turn off or disconnect your headphones and speakers before starting the update."),
        fontId::body, true);
    addAndMakeVisible (warningLabel);

    startUpdateButton.setText (juce::translate ("Start Update"));
    startUpdateButton.setStyle (Button::Style::raised);
    // BorderSize runs top, left, bottom, right: 10 above and below the text and 100 at each side.
    startUpdateButton.setPadding ({ 10, 100, 10, 100 });
    // The write replaces this page before it returns: the panel and the button are gone by then, so
    // the callback touches nothing after it (it holds the model by value, not through the panel).
    startUpdateButton.onClick = [updateModel = model]() mutable { updateModel.updateDevice(); };
    addAndMakeVisible (startUpdateButton);
}

UpdatePromptPanel::~UpdatePromptPanel() = default;

void UpdatePromptPanel::resized()
{
    using namespace statusPanel;
    auto box = createColumn (juce::FlexBox::AlignItems::center);

    box.items.add (fittedLabel (titleLabel).withMargin ({ 0.0f, 0.0f, 10.0f, 0.0f }));
    box.items.add (fittedLabel (bodyLabel));
    // The picture fills the height that the texts and button leave. It is stretched to the
    // column's width less 50 on every side, and the image is centred inside it.
    box.items.add (juce::FlexItem (devicePicture)
                       .withFlex (1.0f)
                       .withMargin (50.0f)
                       .withAlignSelf (juce::FlexItem::AlignSelf::stretch));
    // 20 pixels below the warning keep it apart from the button.
    box.items.add (fittedLabel (warningLabel).withMargin ({ 0.0f, 0.0f, 20.0f, 0.0f }));
    box.items.add (fittedButton (startUpdateButton));

    // 40 pixels are kept free above the column and 50 below it.
    box.performLayout (padding.subtractedFrom (getLocalBounds()));
}

} // namespace kalmora

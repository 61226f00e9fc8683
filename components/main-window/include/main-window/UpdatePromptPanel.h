#pragma once

#include <model/Model.h>
#include <trelvane/Label.h>
#include <widgets/PanelComponent.h>
#include <widgets/PushButton.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace kalmora
{

/** The page shown while the connected Kalmora needs a firmware update: explains it, shows the device
    and starts the update through the model. Message thread; built by the page controller for one page
    change and deleted by it at the next, which happens inside the Start Update click. */
class UpdatePromptPanel : public PanelComponent
{
public:
    explicit UpdatePromptPanel (Model model);
    ~UpdatePromptPanel() override;

    void resized() override;

    const trelvane::Label& getTitleLabel() const noexcept { return titleLabel; }
    const trelvane::Label& getBodyLabel() const noexcept { return bodyLabel; }
    const juce::ImageComponent& getDevicePicture() const noexcept { return devicePicture; }
    const trelvane::Label& getWarningLabel() const noexcept { return warningLabel; }
    PushButton& getStartUpdateButton() noexcept { return startUpdateButton; }

private:
    Model model;
    trelvane::Label titleLabel;
    trelvane::Label bodyLabel;
    juce::ImageComponent devicePicture { juce::String() };
    trelvane::Label warningLabel;
    PushButton startUpdateButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdatePromptPanel)
};

} // namespace kalmora

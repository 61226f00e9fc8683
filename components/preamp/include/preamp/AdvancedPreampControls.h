#pragma once

#include "preamp/EnhancePresetControls.h"
#include "preamp/EnhanceSliderGroup.h"
#include "preamp/PreampHeaderLayout.h"
#include "preamp/RumbleReductionControls.h"

#include <model/Model.h>
#include <widgets/PushButton.h>

#include <trelvane/IgnoredComponent.h>

#include <memory>

namespace kalmora
{

/** The enhance edit view of one preamp: a header with the preamp's name, the Enhance toggle and
    "Close edit", and a body with the preset row, the sliders of the current preset and its rumble
    reduction. The preamp panel shows it while the role's "enhanceEditIsVisible" is true and deletes
    it when that changes, which the close button's own click does.

    Lives on the message thread; the preamp panel owns and destroys it. */
class AdvancedPreampControls : public trelvane::IgnoredComponent
{
public:
    /** Message thread; owned by the edit view. */
    class Header : public trelvane::IgnoredComponent, private Model::Listener
    {
    public:
        Header (Model model, PreampRole role);
        ~Header() override;

        int getMinimumRequiredHeight() const;

        PreampTitleLabel& getTitle() noexcept { return title; }
        PreampEnhanceButton& getEnhanceButton() noexcept { return enhanceButton; }
        PushButton& getCloseButton() noexcept { return closeButton; }

        void resized() override;

    private:
        void modelPreampEnhanceChanged (PreampRole changedRole) override;

        Model model;
        PreampRole role;
        PreampTitleLabel title;
        PreampEnhanceButton enhanceButton;
        PushButton closeButton;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Header)
    };

    /** Message thread; owned by the edit view. Replaces its sliders and rumble choice as a pair
        whenever the role's preset changes to one the model holds. */
    class Body : public trelvane::IgnoredComponent, private Model::Listener
    {
    public:
        Body (Model model, PreampRole role);
        ~Body() override;

        void setEnhancePreset (const EnhancePresetModel& presetModel);
        void updateLayout();

        EnhancePresetControls& getPresetControls() noexcept { return presetControls; }
        /** Null until a preset is set. */
        EnhanceSliderGroup* getSliderGroup() const noexcept { return sliderGroup.get(); }
        RumbleReductionControls* getRumbleReductionControls() const noexcept { return rumbleReductionControls.get(); }

        void resized() override;

    private:
        void modelEnhancePresetChanged (PreampRole changedRole) override;

        Model model;
        PreampRole role;
        EnhancePresetControls presetControls;
        std::unique_ptr<EnhanceSliderGroup> sliderGroup;
        std::unique_ptr<RumbleReductionControls> rumbleReductionControls;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Body)
    };

    AdvancedPreampControls (const Model& model, PreampRole role);
    ~AdvancedPreampControls() override;

    Header& getHeader() const noexcept { return static_cast<Header&> (*header); }
    Body& getBody() const noexcept { return static_cast<Body&> (*body); }

    void resized() override;

private:
    Model model;
    PreampRole role;
    std::unique_ptr<juce::Component> header;
    std::unique_ptr<juce::Component> body;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AdvancedPreampControls)
};

} // namespace kalmora

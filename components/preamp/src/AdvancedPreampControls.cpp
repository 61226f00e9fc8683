/*
 * The enhance edit view of one preamp: a header with the preamp's name, an Enhance toggle and a
 * Close button, stacked over a body holding the preset row, the current preset's sliders and its
 * rumble reduction choice. Header and body each keep their own model handle, listen to it and act
 * only on changes for their role. When the role's preset changes, the body builds a new slider
 * group and new rumble controls rather than retargeting the old ones. Closing only writes the
 * preamp's edit visibility flag to the model.
 */
#include "preamp/AdvancedPreampControls.h"

#include <base-components/Icons.h>
#include <widgets/Column.h>

#include <cmath>

namespace kalmora
{
namespace
{
    constexpr int closeIconSize = 13;
    constexpr float enhanceButtonWidth = 36.0f;
    constexpr int bodySidePadding = 54;
    constexpr float bodyItemGap = 10.0f;
    constexpr int viewPadding = 8;
} // namespace

AdvancedPreampControls::Header::Header (Model modelToUse, PreampRole roleToUse)
    : model (std::move (modelToUse))
    , role (roleToUse)
{
    title.setText (model.getPreampName (role));
    addAndMakeVisible (title);

    // The state is set without notification, so mirroring the model is not sent back through
    // onClick as a write.
    enhanceButton.setToggleState (model.isPreampEnhanced (role), juce::dontSendNotification);
    enhanceButton.onClick = [this] { model.setPreampEnhanced (role, enhanceButton.getToggleState()); };
    enhanceButton.setStyle (Button::Style::flat);
    enhanceButton.setPadding ({ 2, 3, 4, 3 });
    addAndMakeVisible (enhanceButton);

    closeButton.setStyle (Button::Style::flat);
    closeButton.setIcon (getCloseIcon());
    closeButton.setIconSize (closeIconSize, closeIconSize);
    closeButton.setButtonTitle (juce::translate ("Close edit"));
    closeButton.setPadding ({ 3, 8, 3, 8 });
    // The panel deletes this view, and with it this button, inside the click; nothing follows the write.
    closeButton.onClick = [this] { model.setEnhanceEditPanelVisibility (role, false); };
    addAndMakeVisible (closeButton);

    model.addListener (*this);
}

AdvancedPreampControls::Header::~Header()
{
    model.removeListener (*this);
}

int AdvancedPreampControls::Header::getMinimumRequiredHeight() const
{
    // The tallest of the three, rounded up: a title of 17.2 with buttons of 24 and 22 gives 24,
    // and a title of 25.3 gives 26.
    const auto height = std::max ({ title.getUnwrappedHeight(),
                                    static_cast<float> (enhanceButton.getMinimumRequiredHeight()),
                                    static_cast<float> (closeButton.getMinimumRequiredHeight()) });
    return static_cast<int> (std::ceil (height));
}

void AdvancedPreampControls::Header::resized()
{
    // The flex-1 spacer takes the free width, which pushes the Enhance button, at its fixed 36
    // pixels, against the Close button at the right edge.
    PreampHeaderLayout()
        .withTitle (title)
        .withActionButton (closeButton)
        .withAdditionalFlexItems (
            { juce::FlexItem().withFlex (1.0f), juce::FlexItem (enhanceButton).withWidth (enhanceButtonWidth) })
        .performLayout (getLocalBounds());
}

void AdvancedPreampControls::Header::modelPreampEnhanceChanged (PreampRole changedRole)
{
    if (changedRole == role)
        enhanceButton.setToggleState (model.isPreampEnhanced (role), juce::dontSendNotification);
}

AdvancedPreampControls::Body::Body (Model modelToUse, PreampRole roleToUse)
    : model (std::move (modelToUse))
    , role (roleToUse)
    , presetControls (model, role)
{
    // With no preset model for the index, sliderGroup and rumbleReductionControls stay null, and
    // updateLayout leaves them out.
    if (const auto presetModel = model.getEnhancePresetModel (role, model.getEnhancePresetIndex (role)))
        setEnhancePreset (*presetModel);

    addAndMakeVisible (presetControls);
    model.addListener (*this);
}

AdvancedPreampControls::Body::~Body()
{
    model.removeListener (*this);
}

void AdvancedPreampControls::Body::setEnhancePreset (const EnhancePresetModel& presetModel)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // Each gets its own copy of the handle; all of them view the one preset tree.
    auto newSliderGroup = std::make_unique<EnhanceSliderGroup> (presetModel);
    addAndMakeVisible (*newSliderGroup);
    // The new group is added before the move, and the move destroys the previous group, so the old
    // sliders are gone only after their replacement is in place.
    sliderGroup = std::move (newSliderGroup);

    auto newRumbleReductionControls = std::make_unique<RumbleReductionControls> (presetModel);
    addAndMakeVisible (*newRumbleReductionControls);
    rumbleReductionControls = std::move (newRumbleReductionControls);

    // Before the body has a size, layout waits for resized. Once it has one, no resize follows a
    // preset change, so the new children must be placed here.
    if (getWidth() > 0 && getHeight() > 0)
        updateLayout();
}

void AdvancedPreampControls::Body::updateLayout()
{
    auto column = createColumn (juce::FlexBox::AlignItems::stretch);
    // The preset row and the rumble controls keep their minimum heights, and the slider group
    // takes whatever height is left. The 54-pixel side padding turns a 400-pixel body into a
    // 292-pixel column.
    column.items.add (juce::FlexItem (presetControls)
                          .withHeight (presetControls.getMinimumRequiredHeight())
                          .withMargin ({ 0.0f, 0.0f, bodyItemGap, 0.0f }));

    if (sliderGroup != nullptr)
        column.items.add (juce::FlexItem (*sliderGroup).withFlex (1.0f).withMargin ({ 0.0f, 0.0f, bodyItemGap, 0.0f }));

    if (rumbleReductionControls != nullptr)
        column.items.add (
            juce::FlexItem (*rumbleReductionControls).withHeight (rumbleReductionControls->getMinimumRequiredHeight()));

    column.performLayout (getLocalBounds().withTrimmedLeft (bodySidePadding).withTrimmedRight (bodySidePadding));
}

void AdvancedPreampControls::Body::resized()
{
    updateLayout();
}

void AdvancedPreampControls::Body::modelEnhancePresetChanged (PreampRole changedRole)
{
    if (changedRole != role)
        return;

    // A preset the model holds no preset model for leaves the current sliders in place.
    if (const auto presetModel = model.getEnhancePresetModel (role, model.getEnhancePresetIndex (role)))
        setEnhancePreset (*presetModel);
}

AdvancedPreampControls::AdvancedPreampControls (const Model& modelToUse, PreampRole roleToUse)
    : model (modelToUse)
    , role (roleToUse)
    , header (std::make_unique<Header> (model, role))
    , body (std::make_unique<Body> (model, role))
{
    addAndMakeVisible (*header);
    addAndMakeVisible (*body);
}

AdvancedPreampControls::~AdvancedPreampControls()
{
    // The body goes before the header, as their members were built after them.
    body.reset();
    header.reset();
}

void AdvancedPreampControls::resized()
{
    auto column = createColumn (juce::FlexBox::AlignItems::stretch);
    // The header gets exactly its minimum height and the body fills the rest, all inside an
    // 8-pixel inset on every side.
    column.items.add (
        juce::FlexItem (*header).withHeight (static_cast<float> (getHeader().getMinimumRequiredHeight())));
    column.items.add (juce::FlexItem (*body).withFlex (1.0f));
    column.performLayout (getLocalBounds().reduced (viewPadding));
}

} // namespace kalmora

#include "preamp/PreampPanel.h"

#include "preamp/AdvancedPreampControls.h"
#include "preamp/MainPreampControls.h"

#include <widgets/ClipAwareComponentImage.h>
#include <widgets/PanelComponent.h>
#include <widgets/SurfaceCutout.h>
#include <widgets/SurfaceGradient.h>

namespace kalmora
{

namespace
{
    constexpr float surfaceCornerRadius = 6.0f;
}

PreampPanel::PreampPanel (const Model& modelToUse, PreampRole roleToUse)
    : model (modelToUse)
    , role (roleToUse)
    , shadow (*this)
    , lightboxTarget (*this)
{
    surface.setAccessible (false);
    surface.setInterceptsMouseClicks (false, false);
    // The gradient is drawn once and copied under every meter frame, except where a cutout covers it.
    bufferInClipAwareImage (surface, [this] { return SurfaceCutout::getAreaHiddenFrom (surface); });
    shadow.setTargetIsOpaqueInside (surfaceCornerRadius);

    // The role's fixed name, in every display language.
    setTitle (model.getPreampName (role));
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);

    surface.setPaintFunction ([this] (juce::Graphics& g) { paintSurface (g); });
    surface.repaint();
    addAndMakeVisible (surface);

    // A panel built while the edit view is flagged visible comes up showing it.
    setPreampControls (createPreampControls());

    model.addListener (*this);
}

PreampPanel::~PreampPanel() = default;

void PreampPanel::setPreampControls (std::unique_ptr<juce::Component> controls)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto bounds = preampControls != nullptr ? preampControls->getBounds() : juce::Rectangle<int>();

    // The old view may be the one whose button is clicking: it goes, and its click handler must do
    // nothing after the call that replaced it.
    preampControls = std::move (controls);
    if (preampControls == nullptr)
        return;

    addAndMakeVisible (*preampControls);
    preampControls->setBounds (bounds);

    if (preampControls->isShowing())
        preampControls->grabKeyboardFocus();
}

std::unique_ptr<juce::Component> PreampPanel::createPreampControls() const
{
    if (model.isEnhanceEditPanelVisible (role))
        return std::make_unique<AdvancedPreampControls> (model, role);
    return std::make_unique<MainPreampControls> (model, role);
}

void PreampPanel::visibilityChanged()
{
    updateLightbox();
}

void PreampPanel::parentHierarchyChanged()
{
    updateLightbox();
}

void PreampPanel::resized()
{
    shadow.setShadow (createPanelShadow (*this));
    surface.setBounds (getLocalBounds());
    if (preampControls != nullptr)
        preampControls->setBounds (getLocalBounds());
}

void PreampPanel::modelAutoGainStateChanged (PreampRole changedRole)
{
    if (changedRole == role)
        updateLightbox();
}

void PreampPanel::modelEnhanceEditPanelVisibilityChanged (PreampRole changedRole)
{
    // Every change builds a fresh view, even when the kind of view stays the same.
    if (changedRole == role)
        setPreampControls (createPreampControls());
}

void PreampPanel::updateLightbox()
{
    lightboxTarget.setLightboxed (model.isAutoGainInProgress (role));
}

void PreampPanel::paintSurface (juce::Graphics& g) const
{
    g.setGradientFill (createSurfaceGradient (*this));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), surfaceCornerRadius);
}

} // namespace kalmora

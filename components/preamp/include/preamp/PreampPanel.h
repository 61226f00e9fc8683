#pragma once

#include <model/Model.h>

#include <widgets/LightboxTarget.h>
#include <widgets/ShadowComponent.h>

#include <trelvane/Canvas.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace kalmora
{

/** The card of one microphone preamp on a main page: a shadowed surface holding either the main preamp
    controls or the enhance edit view, as the preamp's "enhanceEditIsVisible" says. While an auto gain run
    is in progress on its preamp the panel is lifted into the window's lightbox.

    The panel writes nothing to the model; its content views do. Lives on the message thread; owned by
    its main page, which sets its bounds. */
class PreampPanel : public juce::Component, private Model::Listener
{
public:
    PreampPanel (const Model& model, PreampRole role);
    ~PreampPanel() override;

    /** Replaces (and deletes) the content view; the new one takes the old one's bounds and, when it is
        showing, the keyboard focus. */
    void setPreampControls (std::unique_ptr<juce::Component> controls);

    /** A fresh content view for the preamp: the edit view while it is flagged visible, the main
        controls otherwise. */
    std::unique_ptr<juce::Component> createPreampControls() const;

    juce::Component* getPreampControls() const noexcept { return preampControls.get(); }
    PreampRole getPreampRole() const noexcept { return role; }

    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void resized() override;

private:
    void modelAutoGainStateChanged (PreampRole changedRole) override;
    void modelEnhanceEditPanelVisibilityChanged (PreampRole changedRole) override;

    void updateLightbox();
    void paintSurface (juce::Graphics& g) const;

    Model model;
    PreampRole role;
    OuterShadowComponent shadow;
    trelvane::Canvas surface;
    std::unique_ptr<juce::Component> preampControls;
    LightboxTarget lightboxTarget;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PreampPanel)
};

} // namespace kalmora

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace kalmora
{

// The product's icons, single-colour SVGs drawn in opaque black. Each getter parses the embedded
// text anew and hands over a new element (null if the text is not XML).
std::unique_ptr<juce::XmlElement> getAutoGainIcon();
std::unique_ptr<juce::XmlElement> getCloseIcon();
std::unique_ptr<juce::XmlElement> getDropdownArrowIcon();
std::unique_ptr<juce::XmlElement> getEnhanceEditIcon();
std::unique_ptr<juce::XmlElement> getEnhanceIcon();
std::unique_ptr<juce::XmlElement> getHamburgerMenuIcon();
std::unique_ptr<juce::XmlElement> getHeadphonesIcon();
std::unique_ptr<juce::XmlElement> getHeadphonesMutedIcon();
std::unique_ptr<juce::XmlElement> getMicMuteIcon();
std::unique_ptr<juce::XmlElement> getMonitorIcon();
std::unique_ptr<juce::XmlElement> getMonitorMuteIcon();
std::unique_ptr<juce::XmlElement> getPhantomPowerIcon();
std::unique_ptr<juce::XmlElement> getResetIcon();
std::unique_ptr<juce::XmlElement> getSpeakerIcon();
std::unique_ptr<juce::XmlElement> getSpeakerMuteIcon();
std::unique_ptr<juce::XmlElement> getTickIcon();
std::unique_ptr<juce::XmlElement> getUpdatingIcon();
std::unique_ptr<juce::XmlElement> getKalmoraLogo();
std::unique_ptr<juce::XmlElement> getTrelvaneLogo();

/** A drawable of the SVG with every use of opaque black replaced by the colour; other colours are
    kept. */
std::unique_ptr<juce::Drawable> createColouredIcon (const juce::XmlElement& svg, juce::Colour colour);

} // namespace kalmora

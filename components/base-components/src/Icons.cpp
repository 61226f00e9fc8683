/*
 * Parses the SVG files embedded in the binary into XML, with one getter per icon or logo. Also
 * turns a parsed SVG into a drawable whose opaque black is swapped for a chosen colour. Every
 * getter parses the bytes again on each call and hands the caller a new element that it owns, so
 * nothing is cached or shared between calls.
 */
#include "base-components/Icons.h"

#include <BinaryData.h>

namespace kalmora
{

namespace
{
    // Builds a string from the embedded bytes, letting JUCE detect the text encoding, then parses
    // it. The result is nullptr when the data is not well-formed XML.
    std::unique_ptr<juce::XmlElement> parseSvg (const char* data, int size)
    {
        return juce::parseXML (juce::String::createStringFromData (data, size));
    }
} // namespace

// Parses on every call, so a caller that draws often should keep the returned element rather than
// asking for it each time.
std::unique_ptr<juce::XmlElement> getAutoGainIcon()
{
    return parseSvg (BinaryData::autogain_svg, BinaryData::autogain_svgSize);
}

std::unique_ptr<juce::XmlElement> getCloseIcon()
{
    return parseSvg (BinaryData::close_svg, BinaryData::close_svgSize);
}

std::unique_ptr<juce::XmlElement> getDropdownArrowIcon()
{
    return parseSvg (BinaryData::dropdownarrow_svg, BinaryData::dropdownarrow_svgSize);
}

std::unique_ptr<juce::XmlElement> getEnhanceEditIcon()
{
    return parseSvg (BinaryData::enhanceedit_svg, BinaryData::enhanceedit_svgSize);
}

std::unique_ptr<juce::XmlElement> getEnhanceIcon()
{
    return parseSvg (BinaryData::enhance_svg, BinaryData::enhance_svgSize);
}

std::unique_ptr<juce::XmlElement> getHamburgerMenuIcon()
{
    return parseSvg (BinaryData::hamburgermenu_svg, BinaryData::hamburgermenu_svgSize);
}

std::unique_ptr<juce::XmlElement> getHeadphonesIcon()
{
    return parseSvg (BinaryData::headphones_svg, BinaryData::headphones_svgSize);
}

std::unique_ptr<juce::XmlElement> getHeadphonesMutedIcon()
{
    return parseSvg (BinaryData::headphonesmuted_svg, BinaryData::headphonesmuted_svgSize);
}

std::unique_ptr<juce::XmlElement> getMicMuteIcon()
{
    return parseSvg (BinaryData::micmute_svg, BinaryData::micmute_svgSize);
}

std::unique_ptr<juce::XmlElement> getMonitorIcon()
{
    return parseSvg (BinaryData::monitor_svg, BinaryData::monitor_svgSize);
}

std::unique_ptr<juce::XmlElement> getMonitorMuteIcon()
{
    return parseSvg (BinaryData::monitormute_svg, BinaryData::monitormute_svgSize);
}

std::unique_ptr<juce::XmlElement> getPhantomPowerIcon()
{
    return parseSvg (BinaryData::phantompower_svg, BinaryData::phantompower_svgSize);
}

std::unique_ptr<juce::XmlElement> getResetIcon()
{
    return parseSvg (BinaryData::reset_svg, BinaryData::reset_svgSize);
}

std::unique_ptr<juce::XmlElement> getSpeakerIcon()
{
    return parseSvg (BinaryData::speaker_svg, BinaryData::speaker_svgSize);
}

std::unique_ptr<juce::XmlElement> getSpeakerMuteIcon()
{
    return parseSvg (BinaryData::speakermute_svg, BinaryData::speakermute_svgSize);
}

std::unique_ptr<juce::XmlElement> getTickIcon()
{
    return parseSvg (BinaryData::tick_svg, BinaryData::tick_svgSize);
}

std::unique_ptr<juce::XmlElement> getUpdatingIcon()
{
    return parseSvg (BinaryData::updating_svg, BinaryData::updating_svgSize);
}

// Logos go through the same parsing path as the icons, so createColouredIcon can tint them as
// well.
std::unique_ptr<juce::XmlElement> getKalmoraLogo()
{
    return parseSvg (BinaryData::kalmorazezlogo_svg, BinaryData::kalmorazezlogo_svgSize);
}

std::unique_ptr<juce::XmlElement> getTrelvaneLogo()
{
    return parseSvg (BinaryData::trelvanelogo_svg, BinaryData::trelvanelogo_svgSize);
}

// Only exact opaque black (0xff000000) is replaced. Any other colour, including partly transparent
// black, keeps its own colour in the drawable.
std::unique_ptr<juce::Drawable> createColouredIcon (const juce::XmlElement& svg, juce::Colour colour)
{
    auto drawable = juce::Drawable::createFromSVG (svg);
    // createFromSVG gives nullptr for an SVG it cannot build. That null is returned as it is, so
    // the caller must check for it.
    if (drawable != nullptr)
        drawable->replaceColour (juce::Colour (0xff000000), colour);
    return drawable;
}

} // namespace kalmora

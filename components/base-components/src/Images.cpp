/*
 * Loads the PNG images embedded in the binary through JUCE's image cache, so repeated calls for
 * the same picture reuse one decoded image.
 */
#include "base-components/Images.h"

#include <BinaryData.h>

namespace kalmora
{

juce::Image getDisconnectedImage()
{
    return juce::ImageCache::getFromMemory (BinaryData::kalmoratwomarked_png, BinaryData::kalmoratwomarked_pngSize);
}

juce::Image getDeviceImage (deviceConstants::DeviceType type)
{
    switch (type)
    {
    case deviceConstants::kalmoraOne:
        return juce::ImageCache::getFromMemory (BinaryData::kalmoraone_png, BinaryData::kalmoraone_pngSize);
    case deviceConstants::kalmoraTwo:
        return juce::ImageCache::getFromMemory (BinaryData::kalmoratwo_png, BinaryData::kalmoratwo_pngSize);
    }
    // A device type without a case above yields a null Image, which callers can detect with
    // isNull().
    return {};
}

juce::Image getTrayIconImage()
{
    return juce::ImageCache::getFromMemory (BinaryData::trayicon_png, BinaryData::trayicon_pngSize);
}

} // namespace kalmora

/*
 * Compares each image getter with the same PNG decoded straight from the embedded binary data, and
 * checks that a getter shares one decoded picture across calls. samePicture compares bounds and
 * then a grid of sampled pixels. The same helper shows that the two device pictures differ, and a
 * last test checks that other device type values give an invalid image.
 */
#include "base-components/Images.h"

#include <BinaryData.h>

#include <gtest/gtest.h>

#include <functional>

namespace
{

// A row pairs a getter with the embedded PNG bytes and the byte count it must match.
struct ImageCase
{
    const char* name;
    std::function<juce::Image()> getter;
    const char* data;
    int size;
};

const ImageCase imageCases[] {
    { "Kalmora One", [] { return kalmora::getDeviceImage (kalmora::deviceConstants::kalmoraOne); },
      BinaryData::kalmoraone_png, BinaryData::kalmoraone_pngSize },
    { "Kalmora Two", [] { return kalmora::getDeviceImage (kalmora::deviceConstants::kalmoraTwo); },
      BinaryData::kalmoratwo_png, BinaryData::kalmoratwo_pngSize },
    { "disconnected", kalmora::getDisconnectedImage, BinaryData::kalmoratwomarked_png,
      BinaryData::kalmoratwomarked_pngSize },
    { "tray icon", kalmora::getTrayIconImage, BinaryData::trayicon_png, BinaryData::trayicon_pngSize },
};

// Decoded here apart from the getters, so a getter that hands out the wrong picture shows.
juce::Image decode (const char* data, int size)
{
    // The false flag makes the stream read the embedded bytes in place rather than copying them.
    juce::MemoryInputStream stream (data, (size_t)size, false);
    return juce::PNGImageFormat().decodeImage (stream);
}

::testing::AssertionResult samePicture (const juce::Image& actual, const juce::Image& expected)
{
    // An invalid image or a size mismatch fails at once, before any pixel is read, so the sampling
    // below never reads outside the image.
    if (! actual.isValid() || actual.getBounds() != expected.getBounds())
        return ::testing::AssertionFailure()
               << "size " << actual.getBounds().toString() << ", expected " << expected.getBounds().toString();
    for (int step = 0; step < 64; ++step)
    {
        // Samples an 8 by 8 grid that includes the corners: for a width of 100, step % 8 of 0
        // gives x 0 and 7 gives x 99, with the other columns spread between.
        const auto x = (expected.getWidth() - 1) * (step % 8) / 7;
        const auto y = (expected.getHeight() - 1) * (step / 8) / 7;
        if (actual.getPixelAt (x, y) != expected.getPixelAt (x, y))
            return ::testing::AssertionFailure() << "differs at " << x << ", " << y;
    }
    return ::testing::AssertionSuccess();
}

TEST (Images, EachGetterGivesItsOwnPictureDecodedOnce)
{
    for (const auto& imageCase : imageCases)
    {
        SCOPED_TRACE (imageCase.name);
        const auto expected = decode (imageCase.data, imageCase.size);
        ASSERT_TRUE (expected.isValid());
        const auto image = imageCase.getter();
        EXPECT_TRUE (samePicture (image, expected));
        // Equality of juce::Image compares the shared pixel data, so this holds only when both
        // calls hand out the same decoded picture.
        EXPECT_EQ (imageCase.getter(), image) << "a second call shares the decoded picture";
    }
}

TEST (Images, TheOneAndTheTwoDiffer)
{
    EXPECT_FALSE (samePicture (kalmora::getDeviceImage (kalmora::deviceConstants::kalmoraOne),
                               kalmora::getDeviceImage (kalmora::deviceConstants::kalmoraTwo)));
}

TEST (Images, AnotherDeviceTypeHasNoPicture)
{
    // The cast lets these values reach getDeviceImage; each must give an invalid image.
    for (const auto type : { -1, 2, 7 })
        EXPECT_FALSE (kalmora::getDeviceImage (static_cast<kalmora::deviceConstants::DeviceType> (type)).isValid())
            << type;
}

} // namespace

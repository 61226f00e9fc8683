/*
 * Renders a sheet of colour swatches and font-tagged labels under the product look and feel, once
 * per colour scheme and language. Each rendering is saved as a PNG snapshot and then probed.
 * SchemeSheet paints its background and swatches only through findColour, so every probed pixel
 * reflects the look and feel set on it. The test builds a Model with the case's role and language,
 * and a LookAndFeel over that model and a fake dark-mode source. It checks the background against
 * a scheme built directly for the role, and each swatch against the look and feel's own colour for
 * that id.
 */
#include "widgets/LookAndFeel.h"

#include <testsupport/ui/FakeDarkModeSource.h>
#include <testsupport/ui/PixelProbe.h>
#include <testsupport/ui/Snapshots.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{

using kalmora::ColourScheme;

// A sheet of colour swatches and labels in every product font, painted only from the look and feel.
class SchemeSheet : public juce::Component
{
public:
    // The colour ids painted as swatches, left to right; the test walks this same array, so the
    // probe for index i checks the id painted at index i.
    static constexpr int swatchIds[] { 1, 2, 5, 9, 17, 19, 20, 16, 26 };
    static constexpr int swatchSize = 40;

    explicit SchemeSheet (const juce::String& sample)
    {
        const int fontIds[] { 0x0F000000, 0x0F000001, 0x0F000002, 0x0F000005, 0x0F000006,
                              0x0F000008, 0x0F000009, 0x0F00000A, 0x0F00000B };
        // Labels start below the swatch row at 40 + 20 = 60, and each one takes 40 pixels plus a
        // 2-pixel gap.
        int y = swatchSize + 20;

        for (const int id : fontIds)
        {
            auto& label = *labels.emplace_back (std::make_unique<juce::Label>());
            // Tags each label with a font id under the look and feel's property name, so the look
            // and feel picks the font rather than this code.
            label.getProperties().set (kalmora::fontId::propertyName, id);
            label.setText (sample + " 0x" + juce::String::toHexString (id), juce::dontSendNotification);
            label.setBounds (10, y, 460, 40);
            addAndMakeVisible (label);
            y += 42;
        }

        // Nine labels leave y at 60 + 9 * 42 = 438, so the sheet is 448 pixels tall.
        setSize (480, y + 10);
    }

    // Swatches sit on a 44-pixel pitch with centres at y = 30: index 0 centres at x = 30, and
    // index 8 at 10 + 352 + 20 = 382.
    static juce::Point<int> swatchCentre (int index) { return { 10 + index * (swatchSize + 4) + swatchSize / 2, 30 }; }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (findColour (0));

        for (int i = 0; i < static_cast<int> (std::size (swatchIds)); ++i)
        {
            const auto centre = swatchCentre (i);
            g.setColour (findColour (swatchIds[i]));
            g.fillRect (juce::Rectangle<int> (swatchSize, swatchSize).withCentre (centre));
        }
    }

private:
    std::vector<std::unique_ptr<juce::Label>> labels;
};

TEST (LookAndFeelSnapshot, SwatchesAndLabelsInBothThemes)
{
    const struct
    {
        const char* file;
        ColourScheme::Role role;
        kalmora::Language language;
        const char* sample;
    } cases[] {
        { "look-and-feel-light", ColourScheme::Light, kalmora::Language::english, "Mic Level" },
        { "look-and-feel-dark", ColourScheme::Dark, kalmora::Language::english, "Mic Level" },
        { "look-and-feel-dark-japanese", ColourScheme::Dark, kalmora::Language::japanese,
          "\xe3\x83\x9e\xe3\x82\xa4\xe3\x82\xaf Mic" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        kalmora::Model model;
        model.setColourScheme (c.role);
        model.setLanguage (c.language);
        testsupport::FakeDarkModeSource desktop;
        kalmora::LookAndFeel lookAndFeel { model, desktop };

        SchemeSheet sheet { juce::String::fromUTF8 (c.sample) };
        sheet.setLookAndFeel (&lookAndFeel);
        // Detached straight after the snapshot; the probes below read colours from the look and
        // feel directly, not through the sheet.
        const auto image = testsupport::snapshotOf (sheet);
        sheet.setLookAndFeel (nullptr);
        testsupport::writePng (image, testsupport::getSnapshotFolder(), c.file);

        // The expected background comes from a scheme built afresh for the role, apart from the
        // look and feel, so a look and feel holding the wrong scheme fails here.
        const auto scheme =
            c.role == ColourScheme::Dark ? ColourScheme::buildDarkScheme() : ColourScheme::buildLightScheme();
        const auto background = juce::Colour (scheme.getColour (0));
        EXPECT_TRUE (testsupport::pixelIs (image, 2, 2, background, "background"));

        for (int i = 0; i < static_cast<int> (std::size (SchemeSheet::swatchIds)); ++i)
        {
            const auto centre = SchemeSheet::swatchCentre (i);
            // The expected swatch is the look and feel's colour laid over the background, so a
            // colour with transparency still matches what was painted.
            EXPECT_TRUE (testsupport::pixelIs (
                image, centre.x, centre.y, background.overlaidWith (lookAndFeel.findColour (SchemeSheet::swatchIds[i])),
                "swatch of colour id " + std::to_string (SchemeSheet::swatchIds[i])));
        }
    }
}

} // namespace

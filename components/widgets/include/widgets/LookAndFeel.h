#pragma once

#include "widgets/ButtonLookAndFeel.h"
#include "widgets/MeterLookAndFeel.h"
#include "widgets/PageLookAndFeel.h"
#include "widgets/PanelLookAndFeel.h"
#include "widgets/ShadowLookAndFeel.h"
#include "widgets/SliderLookAndFeel.h"
#include "widgets/TabLookAndFeel.h"

#include <base-components/DarkModeSource.h>
#include <base-components/FontScheme.h>
#include <base-components/IconLookAndFeel.h>

#include <model/ColourScheme.h>
#include <model/Model.h>
#include <trelvane/LookAndFeel.h>

#include <memory>

namespace kalmora
{

/** The product look and feel: the colours of the chosen scheme, the fonts of the display language and
    the widgets' painters. It follows the model's colour-scheme role and, while that role is System, the
    desktop's dark mode.
    Lives on the message thread; the main window owns it for its whole life (and a test fixture in
    tests) and stops using it as the default look and feel before destroying it. */
class LookAndFeel : public trelvane::LookAndFeel,
                    // The painter mixins, one per widget interface, before the listeners.
                    public IconLookAndFeel,
                    public ShadowLookAndFeel,
                    public ButtonLookAndFeel,
                    public PanelLookAndFeel,
                    public SliderLookAndFeel,
                    public MeterLookAndFeel,
                    public TabLookAndFeel,
                    public PageLookAndFeel,
                    private Model::Listener,
                    private DarkModeSource::Listener
{
public:
    /** Follows the desktop's own dark mode (through a DesktopDarkModeSource of its own). */
    explicit LookAndFeel (const Model& model);

    /** Follows the dark mode of `darkModeSource`, which must outlive this object. */
    LookAndFeel (const Model& model, DarkModeSource& darkModeSource);

    ~LookAndFeel() override;

    LookAndFeel (const LookAndFeel&) = delete;
    LookAndFeel& operator= (const LookAndFeel&) = delete;

    /** Writes the scheme into the colour table and keeps a copy of it. */
    void setColourScheme (const kalmora::ColourScheme& scheme);
    kalmora::ColourScheme getColourScheme() const;

    /** Stores the scheme's nine fonts under their ids. */
    void setFontScheme (const FontScheme& scheme);

    /** Frames per second of everything that moves in the user interface. */
    static int getRefreshRate() { return 60; }

    // Framework sliders only inside the product's slider, which draws its own track and thumb: the
    // thumb's size comes from the slider's "thumbThickness" property.
    int getSliderThumbRadius (juce::Slider& slider) override;
    void drawLinearSlider (juce::Graphics&, int, int, int, int, float, float, float, juce::Slider::SliderStyle,
                           juce::Slider&) override
    {
    }

    juce::Font getLabelFont (juce::Label& label) override;

    // The framework buttons inside the product's buttons only take clicks, focus and accessibility;
    // the product's buttons draw themselves.
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool) override {}
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool, bool) override {}

    void modelColourSchemeChanged() override;

    /** The desktop switched between light and dark: re-applies the colours while the role is System. */
    void darkModeSettingChanged();

private:
    LookAndFeel (const Model& model, DarkModeSource* givenSource, std::unique_ptr<DarkModeSource> ownedSource);

    void darkModeChanged() override { darkModeSettingChanged(); }

    std::unique_ptr<DarkModeSource> ownDarkMode; // only when following the desktop itself
    Model model;
    DarkModeSource& darkMode;
    kalmora::ColourScheme appliedScheme;
};

} // namespace kalmora

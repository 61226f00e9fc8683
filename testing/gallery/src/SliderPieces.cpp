/*
 * Builds two gallery pieces of the product's sliders. SliderRow creates and owns each slider, sets
 * it up from a range, a value and an optional scheme colour id, and lays the sliders out in one
 * strip along its orientation. The makers call add in screen order, and getSliderPieces sizes each
 * piece to fit that strip exactly.
 */
#include "Gallery.h"

#include <widgets/Slider.h>

namespace gallery
{

namespace
{
    /** Sliders side by side (upright) or one above the other (lying), each at the same size. */
    class SliderRow final : public juce::Component
    {
    public:
        explicit SliderRow (trelvane::Orientation rowOrientation)
            : orientation (rowOrientation)
        {
        }

        // Returns the new slider so that a caller can chain settings such as setEditable. A
        // negative trackColourId, the default, leaves the slider's own track colour. Any other id
        // is looked up in the scheme with findColour and copied onto the slider's track colour.
        kalmora::Slider& add (juce::NormalisableRange<double> range, double value, int trackColourId = -1)
        {
            auto& slider = *sliders.add (std::make_unique<kalmora::Slider>());
            slider.setOrientation (orientation);
            slider.setNormalisableRange (range);
            // Upright thumbs are 20 thick, lying ones 10.
            slider.setThumbThickness (orientation == trelvane::Orientation::vertical ? 20 : 10);
            slider.setThumbCornerRadius (4.0f);
            // dontSendNotification sets the starting value without telling any listener.
            slider.setValue (value, juce::dontSendNotification);
            // A page gives its track a colour of the scheme; the scheme's own track colour is transparent.
            if (trackColourId >= 0)
                slider.setColour (kalmora::Slider::trackColourId, slider.findColour (trackColourId));
            addAndMakeVisible (slider);
            return slider;
        }

        // Gives each slider a 48 strip in turn: left to right when upright, top to bottom when
        // lying, with 12 between sliders and 12 around the edge.
        void resized() override
        {
            constexpr int gap = 12;
            auto area = getLocalBounds().reduced (gap);
            for (auto* slider : sliders)
            {
                if (orientation == trelvane::Orientation::vertical)
                    slider->setBounds (area.removeFromLeft (48));
                else
                    slider->setBounds (area.removeFromTop (48));
                if (orientation == trelvane::Orientation::vertical)
                    area.removeFromLeft (gap);
                else
                    area.removeFromTop (gap);
            }
        }

    private:
        trelvane::Orientation orientation;
        juce::OwnedArray<kalmora::Slider> sliders;
    };

    constexpr int compressColourId = 16;
    constexpr int equaliserColourId = 17;

    // A range from 0 to end in whole steps; from0 (100.0) covers 0 to 100 by 1.
    juce::NormalisableRange<double> from0 (double end)
    {
        return { 0.0, end, 1.0 };
    }

    std::unique_ptr<juce::Component> makeUprightSliders (const Theme&)
    {
        auto row = std::make_unique<SliderRow> (trelvane::Orientation::vertical);
        // A level ending at 0 (no track), then from 0 and across 0 with a track colour, each also disabled.
        row->add (kalmora::getDefaultSliderRange(), -18.0);
        row->add (kalmora::getDefaultSliderRange(), -60.0).setEditable (false);
        row->add (from0 (100.0), 60.0, compressColourId);
        row->add (from0 (100.0), 30.0, compressColourId).setEditable (false);
        row->add ({ -6.0, 6.0, 0.1 }, 3.0, equaliserColourId);
        row->add ({ -6.0, 6.0, 0.1 }, -4.5, equaliserColourId);
        row->add ({ -6.0, 6.0, 0.1 }, 2.0, equaliserColourId).setEditable (false);
        row->add ({ -6.0, 6.0, 0.1 }, 3.0);
        return row;
    }

    std::unique_ptr<juce::Component> makeLyingSliders (const Theme&)
    {
        auto row = std::make_unique<SliderRow> (trelvane::Orientation::horizontal);
        // Lying sliders never show a track, whatever the range.
        row->add (from0 (70.0), 35.0, compressColourId);
        row->add (kalmora::getDefaultSliderRange(), -18.0);
        row->add ({ -6.0, 6.0, 0.1 }, -3.0, equaliserColourId).setEditable (false);
        return row;
    }
} // namespace

// Sliders.
std::vector<Piece> getSliderPieces()
{
    // 12 + 8 * 60 = 492 fits eight upright sliders, because resized trims 12 from each side and
    // leaves 468 = 8 * 48 + 7 * 12. The lying piece's 12 + 3 * 60 = 192 does the same for three
    // sliders in height.
    return { { "sliders-upright", 12 + 8 * 60, 240, makeUprightSliders },
             { "sliders-lying", 300, 12 + 3 * 60, makeLyingSliders } };
}

} // namespace gallery

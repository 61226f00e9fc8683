/*
 * Builds the enhance editor's sliders, each one a strip with a track, a vertical slider, optional
 * range labels and a name. There is one strip for compression and one for each of the bass, mid
 * and treble EQ bands. Each strip holds its own handle to the preset model: moving the slider
 * writes to the model, and the model's callbacks write back to the slider. A strip's name may be
 * wider than the strip, so each strip carries an overflow border half the name's width on each
 * side. The group widens its own overflow by the outer strips' overflow on the left and right.
 */
#include "preamp/EnhanceSliderGroup.h"

#include <base-components/ColourIds.h>
#include <base-components/FontScheme.h>
#include <utils/Decibels.h>
#include <widgets/Column.h>

#include <cmath>

namespace kalmora
{
namespace
{
    constexpr float trackCornerRadius = 6.0f;
    constexpr float thumbCornerRadius = 6.0f;
    constexpr int thumbThickness = 20;
    constexpr float trackBottomMargin = 2.0f;
    constexpr int rangeLabelMaximumHeight = 20;
    constexpr float stripWidth = 45.0f;

    // log (0.5) / log (0.75): puts 75 at the middle of the travel.
    constexpr double compressSkew = 2.409420839653209;

    // Rounds fractional pixel widths up, so a name is never given less room than it measures.
    int roundUp (float value)
    {
        return static_cast<int> (std::ceil (value));
    }

    void setUpRangeLabel (trelvane::Label& label, juce::Justification justification)
    {
        label.setFontId (fontId::small);
        label.setJustificationType (justification);
        // The slider's title already names the control, so the screen reader skips the range
        // labels.
        label.setAccessible (false);
    }
} // namespace

EnhanceControlStrip::EnhanceControlStrip()
{
    track.setCornerRadius (trackCornerRadius);
    addAndMakeVisible (track);

    setUpRangeLabel (maximumLabel, juce::Justification::centredBottom);
    addAndMakeVisible (maximumLabel);
    setUpRangeLabel (minimumLabel, juce::Justification::centredTop);
    addAndMakeVisible (minimumLabel);

    slider.setOrientation (trelvane::Orientation::vertical);
    slider.setThumbCornerRadius (thumbCornerRadius);
    slider.setThumbThickness (thumbThickness);
    addAndMakeVisible (slider);

    nameLabel.setJustificationType (juce::Justification::centred);
    nameLabel.setAccessible (false);
    nameLabel.setFontId (fontId::small);
    addAndMakeVisible (nameLabel);
}

EnhanceControlStrip::~EnhanceControlStrip() = default;

// The slider's title, the visible name and the overflow all depend on the name, so a strip has to
// be named before it is laid out.
void EnhanceControlStrip::setName (const juce::String& newName)
{
    juce::Component::setName (newName);
    slider.setSliderTitle (newName);
    nameLabel.setText (newName);

    // For example, a name 60 px wide gives 30 px of overflow on the left and on the right.
    const auto half = calculateNameWidth() / 2;
    overflow = juce::BorderSize<int> (0, half, 0, half);
    overflowApplicator.setOverflow (overflow);
}

int EnhanceControlStrip::calculateNameWidth() const
{
    return roundUp (nameLabel.getMinimumWidth());
}

void EnhanceControlStrip::resized()
{
    // The strip's bounds include the overflow, so the track and name area is the bounds minus that
    // border.
    const auto area = overflow.subtractedFrom (getLocalBounds());

    auto column = createColumn (juce::FlexBox::AlignItems::stretch);
    column.items.add (juce::FlexItem (track).withFlex (1.0f).withMargin ({ 0.0f, 0.0f, trackBottomMargin, 0.0f }));
    column.items.add (labelRow (nameLabel));
    column.performLayout (area);

    const auto trackBounds = track.getBounds();
    // Each range label is at most 20 px tall. On a track shorter than 20 px, both labels cover the
    // whole track.
    const auto labelHeight = std::min (rangeLabelMaximumHeight, trackBounds.getHeight());
    maximumLabel.setBounds (trackBounds.withHeight (labelHeight));
    minimumLabel.setBounds (trackBounds.withTrimmedTop (trackBounds.getHeight() - labelHeight));

    // The slider is grown by its own margin, so its thumb travels exactly over the track.
    slider.setBounds (slider.getMargin().addedTo (trackBounds));

    // As wide as the name, centred under the track even when that reaches into the overflow.
    const auto slot = nameLabel.getBounds();
    const auto nameWidth = calculateNameWidth();
    nameLabel.setBounds (slot.getX() + (slot.getWidth() - nameWidth) / 2, slot.getY(), nameWidth, slot.getHeight());
}

CompressControlStrip::CompressControlStrip (EnhancePresetModel presetModelToUse)
    : presetModel (std::move (presetModelToUse))
{
    setName (juce::translate ("Compress"));
    slider.setNormalisableRange (getCompressRange());
    slider.setColour (Slider::trackColourId, findColour (colourIds::compressorStrip));
    // onValueChange is not set yet, so this initial value is not written back to the model.
    slider.setValue (getCompressPercentage (presetModel), juce::sendNotification);
    slider.onValueChange = [this]
    {
        // The range keeps every value within 0 to 100, so an amount can always be built.
        if (const auto amount = enhance::CompressionAmount::create (static_cast<float> (slider.getValue())))
            presetModel.setCompressionAmount (*amount);
    };
    presetModel.addListener (this);
}

CompressControlStrip::~CompressControlStrip()
{
    presetModel.removeListener (this);
}

void CompressControlStrip::compressionAmountChanged (const EnhancePresetModel&)
{
    slider.setValue (getCompressPercentage (presetModel), juce::sendNotification);
}

EqControlStrip::EqControlStrip (EnhancePresetModel presetModelToUse, enhance::EqBand bandToUse)
    : presetModel (std::move (presetModelToUse))
    , band (bandToUse)
{
    setName (juce::translate (getBandName (band)));
    // The range is kept in a local so the same ends are used by both the slider and its range
    // labels.
    const auto range = getEqRange();
    slider.setNormalisableRange (range);
    slider.setColour (Slider::trackColourId, findColour (colourIds::selectedFill));
    slider.setValue (getDecibelLevel (presetModel, band), juce::sendNotification);
    slider.onValueChange = [this]
    {
        // Decibel values are turned into a level, with the silence floor used as the lower limit
        // of the conversion.
        presetModel.setEqBandLevel (band, utils::Level::fromDecibels (slider.getValue(), utils::silenceDecibels));
    };
    // The compress strip sets no range labels, so only the EQ strips show their ends.
    maximumLabel.setText (formatRangeEnd (range.end));
    minimumLabel.setText (formatRangeEnd (range.start));
    presetModel.addListener (this);
}

EqControlStrip::~EqControlStrip()
{
    presetModel.removeListener (this);
}

void EqControlStrip::eqBandLevelChanged (const EnhancePresetModel&, enhance::EqBand changedBand)
{
    // All bands report through the same callback, so each strip reacts only to its own band.
    if (changedBand == band)
        slider.setValue (getDecibelLevel (presetModel, band), juce::sendNotification);
}

// Each strip is built with a copy of the same preset model, and each copy registers its own
// listener.
EnhanceSliderGroup::EnhanceSliderGroup (EnhancePresetModel presetModel)
    : compressStrip (presetModel)
    , bassStrip (presetModel, enhance::EqBand::bass)
    , midStrip (presetModel, enhance::EqBand::mid)
    , trebleStrip (presetModel, enhance::EqBand::treble)
{
    addAndMakeVisible (compressStrip);
    addAndMakeVisible (separator);
    addAndMakeVisible (bassStrip);
    addAndMakeVisible (midStrip);
    addAndMakeVisible (trebleStrip);

    // The outer names may reach beyond the group's slot as far as they reach beyond their strips.
    overflowApplicator.setOverflow (
        { 0, compressStrip.getOverflow().getLeft(), 0, trebleStrip.getOverflow().getRight() });
}

EqControlStrip& EnhanceSliderGroup::getEqStrip (enhance::EqBand band) noexcept
{
    // Treble, and any value outside the three listed bands, returns the treble strip.
    switch (band)
    {
    case enhance::EqBand::bass:
        return bassStrip;
    case enhance::EqBand::mid:
        return midStrip;
    case enhance::EqBand::treble:
        break;
    }
    return trebleStrip;
}

void EnhanceSliderGroup::resized()
{
    const auto area = getOverflow().subtractedFrom (getLocalBounds());

    juce::FlexBox row;
    // The four strips are a fixed 45 px wide. The separator and the two empty spacers share the
    // rest equally. For example, a 300 px area leaves 120 px, which gives 40 px to each of the
    // three.
    row.items.add (juce::FlexItem (compressStrip).withWidth (stripWidth));
    row.items.add (juce::FlexItem (separator).withFlex (1.0f));
    row.items.add (juce::FlexItem (bassStrip).withWidth (stripWidth));
    row.items.add (juce::FlexItem().withFlex (1.0f));
    row.items.add (juce::FlexItem (midStrip).withWidth (stripWidth));
    row.items.add (juce::FlexItem().withFlex (1.0f));
    row.items.add (juce::FlexItem (trebleStrip).withWidth (stripWidth));
    row.performLayout (area);
}

juce::String getBandName (enhance::EqBand band)
{
    switch (band)
    {
    case enhance::EqBand::bass:
        // The names are returned untranslated; the strips translate them when they set them.
        return "Bass";
    case enhance::EqBand::mid:
        return "Mid";
    case enhance::EqBand::treble:
        return "Treble";
    }
    return {};
}

juce::NormalisableRange<double> getCompressRange()
{
    return { 0.0, 100.0, 1.0, compressSkew };
}

double getCompressPercentage (const EnhancePresetModel& presetModel)
{
    return static_cast<double> (presetModel.getCompressionAmount().getPercent());
}

juce::NormalisableRange<double> getEqRange()
{
    // The EQ range runs from -6 dB to +6 dB in 0.1 dB steps. The skew of 1 gives a linear travel.
    return { -6.0, 6.0, 0.1, 1.0 };
}

double getDecibelLevel (const EnhancePresetModel& presetModel, enhance::EqBand band)
{
    // The model stores a gain level, so the slider's value is that gain converted to decibels.
    return utils::gainToDecibelsInDoublePrecision (static_cast<double> (presetModel.getEqBandLevel (band).toGain()));
}

juce::String formatRangeEnd (double value)
{
    // For example, 6.0 becomes "6.000000", and trimming the zeros and then the point gives "6",
    // which is shown as "+6".
    auto text = juce::String (value, 6);
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    // A value of -0.0 would trim to "-0". It counts as >= 0, so it is shown as "+0".
    if (text == "-0")
        text = "0";
    return value >= 0.0 ? "+" + text : text;
}

} // namespace kalmora

#pragma once

#include <enhance/EnhancePresetModel.h>
#include <widgets/Separator.h>
#include <widgets/Slider.h>
#include <widgets/SurfaceCutout.h>

#include <trelvane/IgnoredComponent.h>
#include <trelvane/Label.h>
#include <trelvane/OverflowApplicator.h>

namespace kalmora
{

/** One upright slider of the enhance edit view in a recessed track, its name below and optional range
    labels at the track's ends. The name may be wider than the strip: the strip then reaches beyond the
    bounds its parent gives it by half the name's width on each side.
    Lives on the message thread; its slider group owns and destroys it. */
class EnhanceControlStrip : public trelvane::IgnoredComponent
{
public:
    EnhanceControlStrip();
    ~EnhanceControlStrip() override;

    /** Also the slider's accessible title and the name label's text; sets the overflow from the name. */
    void setName (const juce::String& newName) override;
    juce::BorderSize<int> getOverflow() const noexcept { return overflow; }
    int calculateNameWidth() const;

    Slider& getSlider() noexcept { return slider; }
    const trelvane::Label& getMaximumLabel() const noexcept { return maximumLabel; }
    const trelvane::Label& getMinimumLabel() const noexcept { return minimumLabel; }
    const trelvane::Label& getNameLabel() const noexcept { return nameLabel; }
    const SurfaceCutout& getTrack() const noexcept { return track; }

    void resized() override;

protected:
    trelvane::Label maximumLabel;
    trelvane::Label minimumLabel;
    Slider slider;
    trelvane::Label nameLabel;
    SurfaceCutout track;

private:
    trelvane::OverflowApplicator overflowApplicator { *this };
    juce::BorderSize<int> overflow { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnhanceControlStrip)
};

/** The compression amount of one preset, 0 to 100 percent. Message thread; owned by its slider group. */
class CompressControlStrip : public EnhanceControlStrip, public EnhancePresetModel::Listener
{
public:
    explicit CompressControlStrip (EnhancePresetModel presetModel);
    ~CompressControlStrip() override;

private:
    void compressionAmountChanged (const EnhancePresetModel&) override;

    EnhancePresetModel presetModel;
};

/** One equaliser band of one preset, -6 to +6 dB. Message thread; owned by its slider group. */
class EqControlStrip : public EnhanceControlStrip, public EnhancePresetModel::Listener
{
public:
    EqControlStrip (EnhancePresetModel presetModel, enhance::EqBand band);
    ~EqControlStrip() override;

private:
    void eqBandLevelChanged (const EnhancePresetModel&, enhance::EqBand changedBand) override;

    EnhancePresetModel presetModel;
    enhance::EqBand band;
};

/** The sliders of one preset: compression, a separator, then bass, mid and treble. Built for one preset
    model and replaced, never switched, when the preamp's preset changes.
    Message thread; the edit view's body owns and destroys it. */
class EnhanceSliderGroup : public trelvane::IgnoredComponent
{
public:
    explicit EnhanceSliderGroup (EnhancePresetModel presetModel);

    CompressControlStrip& getCompressStrip() noexcept { return compressStrip; }
    EqControlStrip& getEqStrip (enhance::EqBand band) noexcept;
    juce::BorderSize<int> getOverflow() const noexcept { return overflowApplicator.getOverflow(); }

    void resized() override;

private:
    CompressControlStrip compressStrip;
    Separator separator;
    EqControlStrip bassStrip;
    EqControlStrip midStrip;
    EqControlStrip trebleStrip;
    trelvane::OverflowApplicator overflowApplicator { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnhanceSliderGroup)
};

/** "Bass", "Mid" and "Treble", untranslated; empty for any other value. */
juce::String getBandName (enhance::EqBand band);

/** 0 to 100 in whole steps, skewed so that 75 sits at the middle of the travel. */
juce::NormalisableRange<double> getCompressRange();
double getCompressPercentage (const EnhancePresetModel& presetModel);

/** -6 to +6 dB in steps of 0.1, linear. */
juce::NormalisableRange<double> getEqRange();
/** The band's level in decibels, never below -128 (a level of 0 or less reads as -128). */
double getDecibelLevel (const EnhancePresetModel& presetModel, enhance::EqBand band);

/** A range end as a slider label: the fewest digits needed, "+" in front of a value that is not negative. */
juce::String formatRangeEnd (double value);

} // namespace kalmora

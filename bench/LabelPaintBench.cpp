// What fitting costs a label's paint: a caption that fits as it is, one narrowed onto a single line,
// one too long for that and put on two lines, and a wrapped paragraph narrowed until its lines fit its
// height. Labels repaint only when their page does; compare with the 16.7 ms of a 60 Hz frame, a page
// showing a few dozen labels.
#include "MeterFrames.h"

#include <trelvane/Label.h>
#include <widgets/LookAndFeel.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

namespace
{

constexpr const char* caption = "Automatic level setting";
constexpr const char* paragraph = "Please turn off or disconnect your headphones and speakers before you start the "
                                  "update, and do not turn the unit off or disconnect it while it runs.";

struct Case
{
    const char* text;
    bool wraps;
    int width, height;
};

void paintLabel (benchmark::State& state, const Case& c)
{
    trelvane::Label label (c.text, trelvane::fontIds::body);
    label.setWrappingEnabled (c.wraps);
    label.setJustificationType (juce::Justification::centred);
    label.setBounds (0, 0, c.width, c.height);

    juce::Image frame (juce::Image::ARGB, c.width, c.height, true);
    for (auto _ : state)
    {
        frame.clear (frame.getBounds());
        juce::Graphics g (frame);
        label.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (frame.getPixelAt (c.width / 2, c.height / 2));
    }
    state.counters["scale"] = static_cast<double> (label.fitText()->horizontalScale);
    state.counters["lines"] = label.fitText()->numLines;
}

void captionAsItIs (benchmark::State& state) { paintLabel (state, { caption, false, 400, 20 }); }
void captionNarrowed (benchmark::State& state) { paintLabel (state, { caption, false, 130, 20 }); }
void captionOnTwoLines (benchmark::State& state) { paintLabel (state, { caption, false, 90, 40 }); }
void paragraphNarrowed (benchmark::State& state) { paintLabel (state, { paragraph, true, 300, 60 }); }

BENCHMARK (captionAsItIs)->Unit (benchmark::kMicrosecond);
BENCHMARK (captionNarrowed)->Unit (benchmark::kMicrosecond);
BENCHMARK (captionOnTwoLines)->Unit (benchmark::kMicrosecond);
BENCHMARK (paragraphNarrowed)->Unit (benchmark::kMicrosecond);

} // namespace

int main (int argc, char** argv)
{
    return bench::runPaintBenchmarks (argc, argv);
}

// The Kalmora Two main page against the 60 Hz frame, in a real main window on the display (DISPLAY must
// name one, Xvfb will do): the window's content with its textured background, header, preamp panels over
// the mix panel, lightbox and card. Two benchmarks:
// - frame/dark:N: every meter moves (new levels in the model, one tick of each strip's and each preamp's
//   meter feed), then the window paints what the frame dirtied the way the peer does on Linux: one image
//   the size of the dirty area's bounds, cleared in each dirty rectangle, and the window's whole hierarchy
//   painted through a context clipped to the rectangles. The dirty rectangles are the repaints that
//   reached the window in that frame, recorded on their way to the peer, and a band across the middle of
//   every bar: between iterations almost no time passes, so after the first few the bars would stand at
//   their peaks and dirty nothing, while at 60 Hz each moving bar repaints such a band every frame. The
//   blit to the display is left out. Target: under 2 ms of CPU per frame;
// - meterTick: one tick of all the page's meter feeds (the model reads included), no paint.
// The window's own timers do not run between iterations: the message loop is not pumped while measuring.
#include "MeterFrames.h"
#include "WindowBench.h"

#include <main-window/KalmoraTwoMainPage.h>
#include <main-window/MainWindow.h>

#include <mixer/MixPanel.h>
#include <model/Model.h>
#include <preamp/MainPreampControls.h>
#include <preamp/PreampPanel.h>

#include <trelvane/ActionDispatcher.h>

#include <testsupport/FindComponent.h>
#include <testsupport/ui/ConnectedDevice.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

namespace
{

using Consent = trelvane::analytics::Model::Consent;

using testsupport::findInside;

using bench::pumpUntil;

/** Records the repaints that travel up to the window on their way to its peer. The framework hands
    every repaint of a component to each ancestor's cached image; a window's own cached image is never
    used for painting, so this one only listens. */
class RepaintRecorder final : public juce::CachedComponentImage
{
public:
    explicit RepaintRecorder (juce::Component& windowToWatch)
        : window (windowToWatch)
    {
    }

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        dirty.add (window.getLocalBounds());
        return true;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        dirty.add (area);
        return true;
    }
    void releaseResources() override {}

    juce::RectangleList<int> dirty;

private:
    juce::Component& window;
};

/** A main window showing a connected Kalmora Two's page. */
class KalmoraTwoWindow
{
public:
    explicit KalmoraTwoWindow (kalmora::ColourScheme::Role scheme)
    {
        model.setColourScheme (scheme);
        model.getAnalytics().setConsent (Consent::declined);
        testsupport::connectKalmoraTwo (model);
        window = std::make_unique<kalmora::MainWindow> ("Kalmora Zez", model, dispatcher, desktop);
        const auto shown = pumpUntil (
            [this]
            {
                page = findInside<kalmora::KalmoraTwoMainPage> (*window);
                return window->getPeer() != nullptr && page != nullptr && page->isShowing();
            });
        if (! shown)
            page = nullptr;

        recorder = new RepaintRecorder (*window);
        window->setCachedComponentImage (recorder);
    }

    /** One tick of every meter feed on the page. */
    void tick()
    {
        for (auto* strip : page->getMixPanel().getChannelStrips())
            strip->getMeterFeed().tick();
        for (auto* panel : page->getPreampPanels())
            if (auto* controls = dynamic_cast<kalmora::MainPreampControls*> (panel->getPreampControls()))
                controls->getMeterFeed().tick();
    }

    /** Paints the region (window coordinates) as the Linux peer paints its dirty rectangles. */
    void paint (const juce::RectangleList<int>& region, juce::Image& image)
    {
        const auto total = region.getBounds();
        juce::RectangleList<int> adjusted (region);
        adjusted.offsetAll (-total.getX(), -total.getY());
        for (const auto& r : region)
            image.clear (r - total.getPosition());

        const auto context = window->getLookAndFeel().createGraphicsContext (image, -total.getPosition(), adjusted);
        juce::Graphics g (*context);
        window->paintEntireComponent (g, true);
    }

    kalmora::Model model;
    bench::LightDesktop desktop;
    trelvane::AsyncActionDispatcher dispatcher;
    std::unique_ptr<kalmora::MainWindow> window;
    kalmora::KalmoraTwoMainPage* page = nullptr;
    RepaintRecorder* recorder = nullptr; // owned by the window
};

kalmora::ColourScheme::Role schemeOf (const benchmark::State& state)
{
    return state.range (0) != 0 ? kalmora::ColourScheme::Dark : kalmora::ColourScheme::Light;
}

void frame (benchmark::State& state)
{
    KalmoraTwoWindow shown (schemeOf (state));
    if (shown.page == nullptr)
        return state.SkipWithError ("the window did not show the Kalmora Two page");

    // The peer keeps an image as large as the largest dirty area; the window's size covers any.
    juce::Image image (juce::Image::ARGB, shown.window->getWidth(), shown.window->getHeight(), true);
    bench::LevelSource levels;
    double dirtyPixels = 0.0;

    // Four pixels of a vertical bar, six of a horizontal one: about what a bar falls in a frame.
    juce::RectangleList<int> bands;
    for (const auto& bar : bench::getMeterBarArea (*shown.window))
        bands.add (bar.getWidth() > bar.getHeight() ? bar.withSizeKeepingCentre (6, bar.getHeight())
                                                    : bar.withSizeKeepingCentre (bar.getWidth(), 4));

    for (auto _ : state)
    {
        shown.recorder->dirty = bands;
        bench::pushLevels (shown.model, levels);
        shown.tick();
        const auto& region = shown.recorder->dirty;
        for (const auto& r : region)
            dirtyPixels += r.getWidth() * r.getHeight();
        shown.paint (region, image);
        benchmark::DoNotOptimize (image.getPixelAt (0, 0));
    }
    state.counters["dirty_pixels"] = benchmark::Counter (dirtyPixels, benchmark::Counter::kAvgIterations);
    state.counters["bars"] = bands.getNumRectangles();
}

void meterTick (benchmark::State& state)
{
    KalmoraTwoWindow shown (kalmora::ColourScheme::Light);
    if (shown.page == nullptr)
        return state.SkipWithError ("the window did not show the Kalmora Two page");

    bench::LevelSource levels;
    bench::pushLevels (shown.model, levels);
    for (auto _ : state)
        shown.tick();
}

BENCHMARK (frame)->ArgName ("dark")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
BENCHMARK (meterTick)->Unit (benchmark::kMicrosecond);

} // namespace

int main (int argc, char** argv)
{
    return bench::runWindowBenchmarks (argc, argv, "main-page",
                                       []
                                       {
                                           const juce::ScopedJuceInitialiser_GUI framework;
                                           benchmark::RunSpecifiedBenchmarks();
                                       });
}

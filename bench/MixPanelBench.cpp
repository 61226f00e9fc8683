// The mix panel of a Kalmora Two against the 60 Hz frame. A frame moves every meter: new levels in the
// model, one tick of each strip's meter feed (the model read included), then a paint into an image with
// the product look and feel over the textured window background. Two paints: the whole panel, and only the
// meters' rectangles as the window repaints them each frame (every layer under a meter, the background
// noise, the panel's gradient and shadow, is drawn again inside those rectangles). The whole Kalmora Two
// page has 2 ms per frame; the panel is most of its meters. A last benchmark times the ticks alone.
#include "MeterFrames.h"

#include <mixer/MixPanel.h>

#include <ada/KalmoraProducts.h>
#include <base-components/DarkModeSource.h>
#include <base-components/WindowBackgroundLookAndFeelMethods.h>
#include <device/KalmoraDevice.h>
#include <model/Model.h>
#include <widgets/LookAndFeel.h>

#include <BinaryData.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace
{

/** A model with a Kalmora Two connected and described, as the device mediator leaves it. */
kalmora::Model connectedKalmoraTwo()
{
    kalmora::Model model;
    const auto info = kalmora::KalmoraDevice::getInfoForPid (ada::kalmoraTwoProductId);

    kalmora::DeviceIdentity identity;
    identity.serialNumber = "KZ-BENCH";
    identity.productId = ada::kalmoraTwoProductId;
    identity.firmwareVersion = "1769.0";
    model.addDevice (identity);

    kalmora::DeviceSpecification offered;
    offered.serialNumber = identity.serialNumber;
    offered.productId = identity.productId;
    offered.firmwareVersion = identity.firmwareVersion;
    offered.preampRoles = info.preampRoles;
    offered.channelStripRoles = info.channelStripRoles;
    offered.numMetersPerRole = kalmora::getNumMetersMap (info);
    model.setDeviceSpecification (offered);
    return model;
}

/** The window background with the panel 30 from its edges, as a main page places its mix card. */
class Page final : public juce::Component
{
public:
    explicit Page (const kalmora::Model& model)
        : panel (model)
        , noise (juce::ImageCache::getFromMemory (BinaryData::noisedark_png, BinaryData::noisedark_pngSize))
    {
        setBounds (0, 0, 900, 400);
        addAndMakeVisible (panel);
        panel.setBounds (30, 30, 840, 330);
    }

    void paint (juce::Graphics& g) override
    {
        if (auto* painter = dynamic_cast<kalmora::WindowBackgroundLookAndFeelMethods*> (&getLookAndFeel()))
            painter->drawWindowBackground (g, *this, noise);
    }

    kalmora::KalmoraTwoMixPanel panel;

private:
    juce::Image noise;
};

void tickAll (kalmora::KalmoraTwoMixPanel& panel)
{
    for (auto* strip : panel.getChannelStrips())
        strip->getMeterFeed().tick();
}

void kalmoraTwoMixPanelFrame (benchmark::State& state, bool meterAreaOnly)
{
    auto model = connectedKalmoraTwo();
    Page page (model);
    const auto meterArea = bench::getMeterBarArea (page);
    juce::Image frame (juce::Image::ARGB, page.getWidth(), page.getHeight(), true);
    bench::LevelSource levels;

    for (auto _ : state)
    {
        bench::pushLevels (model, levels);
        tickAll (page.panel);

        juce::Graphics g (frame);
        if (meterAreaOnly)
            g.reduceClipRegion (meterArea);
        page.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (frame.getPixelAt (100, 300));
    }
}

void kalmoraTwoMixPanelWholeRepaint (benchmark::State& state)
{
    kalmoraTwoMixPanelFrame (state, false);
}

void kalmoraTwoMixPanelMeterRepaint (benchmark::State& state)
{
    kalmoraTwoMixPanelFrame (state, true);
}

/** One tick of every strip's meter feed: the model read and the meter updates, no paint. */
void kalmoraTwoMixPanelMeterTick (benchmark::State& state)
{
    auto model = connectedKalmoraTwo();
    Page page (model);
    bench::LevelSource levels;
    bench::pushLevels (model, levels);

    for (auto _ : state)
        tickAll (page.panel);
}

BENCHMARK (kalmoraTwoMixPanelWholeRepaint)->Unit (benchmark::kMicrosecond);
BENCHMARK (kalmoraTwoMixPanelMeterRepaint)->Unit (benchmark::kMicrosecond);
BENCHMARK (kalmoraTwoMixPanelMeterTick)->Unit (benchmark::kMicrosecond);

} // namespace

int main (int argc, char** argv)
{
    return bench::runPaintBenchmarks (argc, argv);
}

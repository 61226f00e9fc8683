#include "widgets/LevelMeterFeed.h"

#include "widgets/LookAndFeel.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace kalmora
{

MeterFrameSchedule::MeterFrameSchedule (double periodMilliseconds)
    : period (periodMilliseconds)
{
}

bool MeterFrameSchedule::isDue (double now) noexcept
{
    // A blank less than a third of a period early is nearer the period's end than the blank after it
    // (at 60 Hz, whenever blanks come at least 60 times a second).
    const auto early = period * 0.3;
    if (! changed && now < nextDue - early)
        return false;

    // Periods counted on from the last one keep the rate when blanks do not divide the period; a change,
    // or a schedule fallen behind (no blanks for a while), starts them from now.
    const auto wasChanged = std::exchange (changed, false);
    nextDue = wasChanged || now - nextDue > early ? now + period : nextDue + period;
    return true;
}

/** The one clock of every ticking feed: it listens to the vertical blank of the windows their meters
    are on, only while some feed ticks, so a window whose meters stand still can idle. */
class LevelMeterFeed::Clock : private juce::ComponentPeer::VBlankListener
{
public:
    ~Clock() override { stopListening(); }

    void add (LevelMeterFeed& feed)
    {
        if (std::ranges::find (feeds, &feed) == feeds.end())
            feeds.push_back (&feed);
        listenTo (feed.meter.getPeer());
    }

    void remove (LevelMeterFeed& feed)
    {
        std::erase (feeds, &feed);
        if (feeds.empty())
            stopListening();
    }

    void levelsChanged() noexcept { schedule.levelsChanged(); }

    /** A peer that went is forgotten; a new one is listened to. */
    void listenTo (juce::ComponentPeer* peer)
    {
        std::erase_if (peers, [] (auto* known) { return ! juce::ComponentPeer::isValidPeer (known); });
        if (peer == nullptr || std::ranges::find (peers, peer) != peers.end())
            return;
        peer->addVBlankListener (this);
        peers.push_back (peer);
    }

private:
    void stopListening()
    {
        // The peer's listener list allows a removal during its own call (a tick that stops the last feed).
        for (auto* peer : std::exchange (peers, {}))
            if (juce::ComponentPeer::isValidPeer (peer))
                peer->removeVBlankListener (this);
    }

    void onVBlank() override
    {
        // Readings that wait arrive first (a feed that ticks hears of them), then the ticks.
        forEachFeed ([] (LevelMeterFeed& feed)
                     {
                         if (feed.collecting)
                             feed.model.collectMeterLevels();
                     });

        if (schedule.isDue (juce::Time::getMillisecondCounterHiRes()))
            forEachFeed ([] (LevelMeterFeed& feed) { feed.tick(); });
    }

    /** What a feed is told may stop its own ticks, or another's: each feed still listed is visited once. */
    template <typename Visit>
    void forEachFeed (Visit visit)
    {
        const auto listed = feeds;
        for (auto* feed : listed)
            if (std::ranges::find (feeds, feed) != feeds.end())
                visit (*feed);
    }

    MeterFrameSchedule schedule { 1000.0 / LookAndFeel::getRefreshRate() };
    std::vector<LevelMeterFeed*> feeds;
    std::vector<juce::ComponentPeer*> peers;
};

LevelMeterFeed::LevelMeterFeed (const Model& modelToRead, MixerChannelRole roleToFeed, LevelMeter& meterToFeed)
    : model (modelToRead)
    , role (roleToFeed)
    , meter (meterToFeed)
{
    model.addMeterLevelsListener (*this);
    meter.addComponentListener (this);
}

LevelMeterFeed::~LevelMeterFeed()
{
    model.removeMeterLevelsListener (*this);
    meter.removeComponentListener (this);
    clock->remove (*this);
    if (collecting)
        model.stopCollectingMeterLevels();
}

void LevelMeterFeed::start()
{
    JUCE_ASSERT_MESSAGE_THREAD
    started = true;
    lastPushed = model.getMeterLevels (role);
    push (lastPushed);
    startTicking();
}

void LevelMeterFeed::stop()
{
    JUCE_ASSERT_MESSAGE_THREAD
    started = false;
    stopTicking();
}

void LevelMeterFeed::tick()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! started || ! ticking)
        return;

    auto levels = model.getMeterLevels (role);
    const bool unchanged = levels == lastPushed;
    lastPushed = std::move (levels);

    if (! push (lastPushed) && unchanged)
        stopTicking();
}

void LevelMeterFeed::startTicking()
{
    ticking = true;
    clock->add (*this);
    updateCollecting();
}

void LevelMeterFeed::stopTicking()
{
    ticking = false;
    clock->remove (*this);
    updateCollecting();
}

void LevelMeterFeed::updateCollecting()
{
    const auto shouldCollect = ticking && meter.getPeer() != nullptr;
    if (shouldCollect == std::exchange (collecting, shouldCollect))
        return;
    if (shouldCollect)
        model.startCollectingMeterLevels();
    else
        model.stopCollectingMeterLevels();
}

bool LevelMeterFeed::push (const std::vector<utils::Level>& levels)
{
    const auto count = std::min<std::size_t> (levels.size(), 2);

    bool falling = false;
    for (std::size_t channel = 0; channel < count; ++channel)
    {
        const auto index = static_cast<int> (channel);
        meter.setLevel (index, levels[channel]);

        // Above what was just pushed, the bar is still releasing; at the bottom it shows nothing more,
        // whatever is left of the fall.
        const auto& bar = meter.getMeter (index);
        falling = falling || (bar.getEnvelope().toGain() > levels[channel].toGain() && bar.getDrawnExtent() > 0);
    }
    return falling;
}

void LevelMeterFeed::modelMeterLevelsChanged (MixerChannelRole changedRole)
{
    if (changedRole != role || ! started)
        return;

    // While it ticks the next blank takes the change; otherwise the change is drawn now and the ticks
    // follow whatever the bars do next.
    if (ticking)
    {
        clock->levelsChanged();
        return;
    }

    lastPushed = model.getMeterLevels (role);
    push (lastPushed);
    startTicking();
}

void LevelMeterFeed::componentParentHierarchyChanged (juce::Component&)
{
    // The meter went onto another window (or its first, or off its last): its blank ticks the feed.
    if (ticking)
        clock->listenTo (meter.getPeer());
    updateCollecting();
}

} // namespace kalmora

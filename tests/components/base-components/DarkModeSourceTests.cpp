#include "base-components/DarkModeSource.h"
#include "testsupport/ui/FakeDarkModeSource.h"

#include <gtest/gtest.h>

namespace
{

struct CountingListener : public kalmora::DarkModeSource::Listener
{
    void darkModeChanged() override { ++changes; }
    int changes = 0;
};

TEST (FakeDarkModeSource, TellsListenersOfRealChangesOnly)
{
    testsupport::FakeDarkModeSource source;
    CountingListener listener;
    source.addListener (listener);

    EXPECT_FALSE (source.isDarkModeActive());
    source.setDarkModeActive (false);
    EXPECT_EQ (listener.changes, 0);

    source.setDarkModeActive (true);
    EXPECT_TRUE (source.isDarkModeActive());
    EXPECT_EQ (listener.changes, 1);

    source.removeListener (listener);
    source.setDarkModeActive (false);
    EXPECT_EQ (listener.changes, 1);
    EXPECT_EQ (source.getNumListeners(), 0);
}

TEST (DesktopDarkModeSource, ReadsTheDesktopAndPassesItsChangesOn)
{
    kalmora::DesktopDarkModeSource source;
    CountingListener listener;
    source.addListener (listener);

    EXPECT_EQ (source.isDarkModeActive(), juce::Desktop::getInstance().isDarkModeActive());

    // What juce::Desktop calls when the setting changes.
    static_cast<juce::DarkModeSettingListener&> (source).darkModeSettingChanged();
    EXPECT_EQ (listener.changes, 1);

    source.removeListener (listener);
    static_cast<juce::DarkModeSettingListener&> (source).darkModeSettingChanged();
    EXPECT_EQ (listener.changes, 1);
}

// Painting asks for every frame; the desktop itself is asked when it reports a change, or when the last
// answer is a second old.
TEST (DesktopDarkModeSource, AsksTheDesktopOnlyOnAChangeOrOnceASecond)
{
    struct Case
    {
        std::uint32_t start;
        const char* what;
    };
    for (const auto& [start, what] :
         { Case { 5'000u, "from a small count" }, Case { 0xffff'ffffu - 500u, "across the counter's wrap" } })
    {
        SCOPED_TRACE (what);
        int questions = 0;
        bool desktopIsDark = false;
        std::uint32_t now = start;
        kalmora::DesktopDarkModeSource source (
            [&]
            {
                ++questions;
                return desktopIsDark;
            },
            [&] { return now; });
        CountingListener listener;
        source.addListener (listener);

        EXPECT_FALSE (source.isDarkModeActive());
        EXPECT_EQ (questions, 1);
        for (int frame = 0; frame < 60; ++frame, now += 16)
            EXPECT_FALSE (source.isDarkModeActive());
        EXPECT_EQ (questions, 1) << "sixty frames within the second ask once";

        desktopIsDark = true;
        now = start + 999;
        EXPECT_FALSE (source.isDarkModeActive()) << "the kept answer, not yet a second old";
        now = start + 1000;
        EXPECT_TRUE (source.isDarkModeActive()) << "a second on, the desktop is asked again";
        EXPECT_EQ (questions, 2);

        // The desktop reports a change: asked at once, and the listeners hear of it.
        desktopIsDark = false;
        static_cast<juce::DarkModeSettingListener&> (source).darkModeSettingChanged();
        EXPECT_EQ (questions, 3);
        EXPECT_EQ (listener.changes, 1);
        EXPECT_FALSE (source.isDarkModeActive());
        EXPECT_EQ (questions, 3);
        source.removeListener (listener);
    }
}

// A look and feel may go away while the change is being told (a rebuilt window drops the old
// one): the one removed before its turn must not be called.
TEST (DesktopDarkModeSource, AListenerRemovedDuringTheCallIsNotTold)
{
    kalmora::DesktopDarkModeSource source;
    CountingListener later;

    struct Remover : public kalmora::DarkModeSource::Listener
    {
        Remover (kalmora::DarkModeSource& s, kalmora::DarkModeSource::Listener& l)
            : source (s)
            , other (l)
        {
        }
        void darkModeChanged() override
        {
            source.removeListener (*this);
            source.removeListener (other);
        }
        kalmora::DarkModeSource& source;
        kalmora::DarkModeSource::Listener& other;
    } remover { source, later };

    source.addListener (remover);
    source.addListener (later);
    static_cast<juce::DarkModeSettingListener&> (source).darkModeSettingChanged();
    EXPECT_EQ (later.changes, 0);
}

} // namespace

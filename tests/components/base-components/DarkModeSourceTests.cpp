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

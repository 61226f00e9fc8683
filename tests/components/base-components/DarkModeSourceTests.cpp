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

} // namespace

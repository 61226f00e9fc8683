// The main of test binaries for message-thread code: the test thread is JUCE's message thread,
// HOME is a fresh folder of this run, and failed assertions fail the running test.

#include "testsupport/TemporaryHome.h"
#include "testsupport/TestMainHooks.h"

#include <juce_events/juce_events.h>

#include <gmock/gmock.h>

int main (int argc, char** argv)
{
    // First of all: JUCE and the settings code read HOME once and keep what they found.
    const testsupport::TemporaryHome home;

    ::testing::InitGoogleMock (&argc, argv);
    testsupport::installAssertionHooks();

    // Makes this thread the message thread, for every test of the binary.
    const juce::ScopedJuceInitialiser_GUI juce;

    return RUN_ALL_TESTS();
}

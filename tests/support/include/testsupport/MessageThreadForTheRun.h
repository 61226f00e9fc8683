#pragma once

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <memory>

namespace testsupport
{

/** Makes the test thread the framework's message thread for the whole run of a test program whose
    main does not: the model and its mediators assert that they are used there. Including this
    header is enough; the environment is registered once per program, whichever sources include it. */
class MessageThreadForTheRun final : public ::testing::Environment
{
public:
    void SetUp() override { initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { initialiser.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};

inline ::testing::Environment* const messageThreadForTheRun =
    ::testing::AddGlobalTestEnvironment (new MessageThreadForTheRun());

} // namespace testsupport

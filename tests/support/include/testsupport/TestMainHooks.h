#pragma once

namespace testsupport
{

/** Makes failed assertions, ours and JUCE's jassert, fail the running test. Called once by each
    test main, after GoogleTest is initialised. */
void installAssertionHooks();

} // namespace testsupport

#pragma once

#include "base-components/DarkModeSource.h"

namespace testsupport
{

/** A desktop whose dark mode the test switches. Tells its listeners only on a real change, as the
    desktop does. Message thread; owned by the test. */
class FakeDarkModeSource final : public kalmora::DarkModeSource
{
public:
    explicit FakeDarkModeSource (bool initiallyActive = false);

    bool isDarkModeActive() const override;

    void setDarkModeActive (bool shouldBeActive);

    /** How often isDarkModeActive was called: each would be a question to the desktop. */
    int getNumQuestions() const noexcept { return questions; }
    void resetNumQuestions() noexcept { questions = 0; }

private:
    bool active;
    mutable int questions = 0;
};

} // namespace testsupport

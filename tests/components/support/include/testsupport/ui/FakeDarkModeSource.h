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

private:
    bool active;
};

} // namespace testsupport

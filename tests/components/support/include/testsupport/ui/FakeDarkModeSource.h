#pragma once

#include "base-components/DarkModeSource.h"

#include <vector>

namespace testsupport
{

/** A desktop whose dark mode the test switches. Tells its listeners only on a real change, as the
    desktop does. Message thread; owned by the test. */
class FakeDarkModeSource final : public kalmora::DarkModeSource
{
public:
    explicit FakeDarkModeSource (bool initiallyActive = false);

    bool isDarkModeActive() const override;
    void addListener (Listener& listener) override;
    void removeListener (Listener& listener) override;

    void setDarkModeActive (bool shouldBeActive);
    int getNumListeners() const;

private:
    bool active;
    std::vector<Listener*> listeners;
};

} // namespace testsupport

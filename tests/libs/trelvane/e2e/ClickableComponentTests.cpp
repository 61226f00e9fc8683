#include "trelvane/e2e/ClickableComponent.h"

#include <gtest/gtest.h>

namespace
{

struct CountingClickable : public trelvane::e2e::ClickableComponent
{
    void performClick() override { ++clicks; }
    int clicks = 0;
};

// The driver sends double and right clicks to any clickable component: one that only knows single
// clicks must not take them for one.
TEST (ClickableComponent, OnlyTheSingleClickActsUnlessOverridden)
{
    CountingClickable component;
    trelvane::e2e::ClickableComponent& clickable = component;

    clickable.performDoubleClick();
    clickable.performRightClick();
    EXPECT_EQ (component.clicks, 0);

    clickable.performClick();
    EXPECT_EQ (component.clicks, 1);
}

} // namespace

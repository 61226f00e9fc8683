#pragma once

namespace trelvane::e2e
{

/** A component that the automation driver can click although it is neither a framework button
    nor a text editor. The driver calls performClick for one click (or when it asks for none) and
    performDoubleClick for more. Called on the message thread; the component's owner destroys it. */
class ClickableComponent
{
public:
    virtual ~ClickableComponent() = default;

    virtual void performClick() = 0;
    // A component that has no double click or right click ignores them.
    virtual void performDoubleClick() {}
    virtual void performRightClick() {}
};

} // namespace trelvane::e2e

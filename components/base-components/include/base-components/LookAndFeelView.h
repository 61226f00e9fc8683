#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace kalmora
{

/** Finds the painter of type T in the look and feel of the component it is attached to.

    A widget holds one view per painter interface and calls attachTo (*this) once, in its
    constructor. The view adds an invisible, inaccessible child without an id; whenever the widget moves in the
    component tree or its look and feel changes, the child casts the current look and feel to T and,
    when that gives a new non-null painter, keeps it and runs the change callback. The painter stays
    cached when a look and feel without T takes over.

    Lives on the message thread, as a member of its widget. */
template <typename T>
class LookAndFeelView
{
public:
    /** Runs once per new painter; usually rebuilds what depends on the painter and repaints. */
    std::function<void()> onPainterChanged;

    LookAndFeelView() = default;
    LookAndFeelView (const LookAndFeelView&) = delete;
    LookAndFeelView& operator= (const LookAndFeelView&) = delete;

    ~LookAndFeelView()
    {
        // Deleting the child removes it from the widget.
        listener.reset();
    }

    void attachTo (juce::Component& owner)
    {
        auto next = std::make_unique<LookAndFeelListener>();
        next->setAccessible (false);
        // The callback is set only once the child is in place, so adding it finds nothing: a widget
        // finds its painter when it is put into a tree, even under a default that implements T.
        owner.addChildComponent (next.get(), -1);
        listener = std::move (next);
        listener->onFound = [this]
        {
            if (onPainterChanged)
                onPainterChanged();
        };
    }

    /** The painter, or null while none was found. */
    T* getPainter() const noexcept { return listener != nullptr ? listener->painter : nullptr; }

    /** The hidden child, for code that has to skip it when walking the widget's children. */
    const juce::Component* getListenerComponent() const noexcept { return listener.get(); }

private:
    class LookAndFeelListener : public juce::Component
    {
    public:
        std::function<void()> onFound;
        T* painter = nullptr;

        LookAndFeelListener()
        {
            setInterceptsMouseClicks (false, false);
            setWantsKeyboardFocus (false);
        }

        void lookAndFeelChanged() override
        {
            auto* found = dynamic_cast<T*> (&getLookAndFeel());
            if (found == nullptr || found == painter || ! onFound)
                return;
            painter = found;
            onFound();
        }

        void parentHierarchyChanged() override { lookAndFeelChanged(); }
    };

    std::unique_ptr<LookAndFeelListener> listener;
};

} // namespace kalmora

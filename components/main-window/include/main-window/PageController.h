#pragma once

#include <model/Model.h>

#include <trelvane/analytics/Model.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace kalmora
{

/** Decides which page fills the window below the header, and says when that decision may have
    changed. Every getActivePage call builds a new page that the caller owns; the controller keeps
    none.

    Lives on the message thread; a member of the main window component, destroyed with it. Its
    listener registrations end with its own model copies. */
class PageController : private Model::Listener, private trelvane::analytics::Model::Listener
{
public:
    explicit PageController (Model model);
    ~PageController() override;

    /** A new page for the current state: update in progress, then the settings, then the consent
        question, then no device, then a device needing an update, then the device's own page. */
    std::unique_ptr<juce::Component> getActivePage() const;

    /** Called when a model change may have changed the page; empty until the owner sets it. It is
        called through a copy, so it may replace itself (or delete the page) while it runs. */
    std::function<void()> onActivePageChanged;

private:
    void modelKalmoraDeviceAdded() override;
    void modelDeviceSpecificationChanged() override;
    void modelKalmoraDeviceRemoved() override;
    void modelDeviceUpdateStarted() override;
    void modelDeviceUpdateEnded() override;
    void modelSettingsPanelVisibilityChanged() override;
    void consentChanged (trelvane::analytics::Model& model) override;

    void notifyActivePageChanged();

    Model model;
    trelvane::analytics::Model consentModel;

    JUCE_DECLARE_NON_COPYABLE (PageController)
};

} // namespace kalmora

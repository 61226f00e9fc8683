#pragma once

#include <trelvane/analytics/Controller.h>
#include <trelvane/analytics/Model.h>

#include <memory>

namespace kalmora::analytics
{

/** The analytics controller of the application, over the analytics part of the state tree, with
    the CPU model as a user property. Message thread; the caller owns the result. An exception
    from inside ends the process: analytics that cannot start is a broken build. */
std::unique_ptr<trelvane::analytics::Controller> createController (trelvane::analytics::Model model) noexcept;

/** The parameters every controller of this process is built with, made on first use. */
const trelvane::analytics::Controller::CountlyParameters& getCountlyParameters();

} // namespace kalmora::analytics

#pragma once

namespace kalmora
{

/** The window footer of the pages names this MainWindowFooter::LookAndFeelMethods; declared here so
    that the look and feel can implement it without the pages. */
class MainWindowFooterLookAndFeelMethods
{
public:
    virtual ~MainWindowFooterLookAndFeelMethods() = default;

    virtual float getTrelvaneLogoHeight() const = 0;
};

} // namespace kalmora

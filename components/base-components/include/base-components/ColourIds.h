#pragma once

namespace kalmora::colourIds
{

// The product-wide ids of the look and feel's colour table, named for what paints with them. The
// colour scheme sets each one (tab hover aside); components read them, often through their parents.
// Constants, read on any thread.

inline constexpr int surface = 0;              // window background and surface cutouts
inline constexpr int surfaceLight = 1;         // top of the surface gradient, panels, menus
inline constexpr int surfaceDark = 2;          // bottom of the surface gradient, panels, menus
inline constexpr int enhanceButton = 3;
inline constexpr int preampSwitch = 4;         // phantom power and preamp mute buttons
inline constexpr int icon = 5;                 // icons, check-box tick, menu text, mute button off
inline constexpr int shadow = 6;               // every drop shadow
inline constexpr int thumbRimShadow = 7;
inline constexpr int lightboxBackground = 8;
inline constexpr int outline = 9;              // button, check box, radio group, tab button, menu
inline constexpr int feedbackCard = 10;
inline constexpr int muteButtonOn = 11;
inline constexpr int thumbGradientStart = 12;
inline constexpr int thumbGradientEnd = 13;
inline constexpr int sliderTrackBackground = 14;
inline constexpr int sliderTrack = 15;
inline constexpr int compressorStrip = 16;
inline constexpr int selectedFill = 17;        // selected radio button, equaliser strip, rumble reduction
inline constexpr int unread18 = 18;            // set by the scheme, read by nothing
inline constexpr int meterSafe = 19;
inline constexpr int meterWarning = 20;
inline constexpr int meterDisabled = 21;
inline constexpr int clipLit = 22;
inline constexpr int separator = 23;
inline constexpr int buttonContent = 24;       // label and icon of a button not toggled
inline constexpr int toggledButtonContent = 25;
inline constexpr int hoverOverlay = 26;        // also the menu highlight
inline constexpr int toggledButtonFill = 27;
inline constexpr int unread28 = 28;            // set by the scheme, read by nothing
inline constexpr int tabHover = 29;            // never set by the scheme: a component sets it or reads black
inline constexpr int unread30 = 30;            // set by the scheme, read by nothing

} // namespace kalmora::colourIds

# The framework's gui_basics module is compiled from a copy with two edits, each described where it is
# made: the Linux window peer idles while it has nothing to paint, and a component about to paint looks
# only among its own children for opaque ones.
#
# The peer wakes the message thread at the display's rate (100 Hz where the display reports no rate) for
# as long as the window exists, whether or not anything is to be painted: an open window that shows
# nothing new cost a few percent of a core. In the copy the peer's timer ticks slowly while it has nothing
# to paint and nobody waits for the display, and goes back to the display's rate at the next repaint. A
# window that paints often (meters at 60 Hz) keeps the display's rate: it idles only after twenty ticks in
# a row with nothing to paint (a third of a second at 60 Hz), so its timer is not slowed and woken between
# paints.
#
# kalmora_juce_edited_gui_basics(<gui_basics target> <modules folder>)
function(kalmora_juce_edited_gui_basics gui_basics modules)
  set(copy ${CMAKE_CURRENT_BINARY_DIR}/modules)
  file(COPY ${modules}/juce_gui_basics DESTINATION ${copy})
  set(text_file ${copy}/juce_gui_basics/native/juce_linux_Windowing.cpp)
  file(READ ${text_file} text)

  # Each edit must find its text exactly once: another version of the framework stops the configuration
  # here rather than building a module that misbehaves.
  macro(edit before after)
    string(FIND "${text}" "${before}" first)
    string(FIND "${text}" "${before}" last REVERSE)
    if(first EQUAL -1 OR NOT first EQUAL last)
      message(FATAL_ERROR "The framework is not the one this build edits: '${before}' is not in ${text_file} once")
    endif()
    string(REPLACE "${before}" "${after}" text "${text}")
  endmacro()

  # A repaint wakes the timer.
  edit([=[            repainter->repaint (area.getIntersection (bounds.withZeroOrigin()));
    }]=] [=[        {
            repainter->repaint (area.getIntersection (bounds.withZeroOrigin()));
            quietVBlanks = 0;

            if (vBlankManager.getTimerInterval() == idleVBlankIntervalMs)
                updateVBlankTimer();
        }
    }]=])
  # The repaint manager tells whether anything waits to be painted.
  edit([=[        void repaint (Rectangle<int> area)
        {]=] [=[        bool hasNothingToPaint()
        {
            return regionsNeedingRepaint.isEmpty()
                && XWindowSystem::getInstance()->getNumPaintsPendingForWindow (peer.windowH) == 0;
        }

        void repaint (Rectangle<int> area)
        {]=])
  # After enough ticks with nothing to paint and no listener, the next ticks come slowly; a listener
  # brings the rate back.
  edit([=[        if (repainter != nullptr)
            repainter->dispatchDeferredRepaints();
    }]=] [=[        if (repainter != nullptr)
            repainter->dispatchDeferredRepaints();

        if (vBlankListeners.isEmpty() && (repainter == nullptr || repainter->hasNothingToPaint()))
        {
            if (++quietVBlanks >= quietVBlanksBeforeIdle && vBlankManager.getTimerInterval() != idleVBlankIntervalMs)
                vBlankManager.startTimer (idleVBlankIntervalMs);
        }
        else
        {
            quietVBlanks = 0;

            if (vBlankManager.getTimerInterval() == idleVBlankIntervalMs)
                updateVBlankTimer();
        }
    }

    static constexpr int idleVBlankIntervalMs = 250;
    static constexpr int quietVBlanksBeforeIdle = 20;
    int quietVBlanks = 0;]=])
  file(WRITE ${text_file} "${text}")

  # A component about to paint leaves out the opaque children in front of it, and no longer searches its
  # transparent children for opaque ones inside them. That search walked every component inside the
  # repainted area once more at every level of the hierarchy: most of the cost of painting a few meter
  # bands spread over the window. It only spares painting what an opaque component inside then paints
  # over, so the pixels are the same.
  set(text_file ${copy}/juce_gui_basics/components/juce_Component.cpp)
  file(READ ${text_file} text)
  edit([=[                    if (child.isOpaque() && child.componentTransparency == 0)
                    {
                        g.excludeClipRegion (newClip + delta);
                        wasClipped = true;
                    }
                    else
                    {
                        auto childPos = child.getPosition();

                        if (clipObscuredRegions (child, g, newClip - childPos, childPos + delta))
                            wasClipped = true;
                    }]=] [=[                    if (child.isOpaque() && child.componentTransparency == 0)
                    {
                        g.excludeClipRegion (newClip + delta);
                        wasClipped = true;
                    }]=])
  file(WRITE ${text_file} "${text}")

  # The module's one source file, from the copy.
  get_target_property(sources ${gui_basics} INTERFACE_SOURCES)
  list(TRANSFORM sources REPLACE "^${modules}/juce_gui_basics/juce_gui_basics\\.cpp$"
                                 "${copy}/juce_gui_basics/juce_gui_basics.cpp")
  if(NOT "${copy}/juce_gui_basics/juce_gui_basics.cpp" IN_LIST sources)
    message(FATAL_ERROR "juce_gui_basics.cpp is not among ${gui_basics}'s sources")
  endif()
  set_target_properties(${gui_basics} PROPERTIES INTERFACE_SOURCES "${sources}")
endfunction()

# The framework's Linux window peer wakes the message thread at the display's rate (100 Hz where the
# display reports no rate) for as long as the window exists, whether or not anything is to be painted:
# an open window that shows nothing new cost a few percent of a core. Here the module is compiled from a
# copy in which the peer's timer ticks slowly while it has nothing to paint and nobody waits for the
# display, and goes back to the display's rate at the next repaint. A window that paints often (meters at
# 60 Hz from timers of their own) keeps the display's rate: it idles only after twenty ticks in a row
# with nothing to paint (a third of a second at 60 Hz), so its timer is not slowed and woken between
# paints.
#
# kalmora_juce_idle_window_ticks(<gui_basics target> <modules folder>)
function(kalmora_juce_idle_window_ticks gui_basics modules)
  set(copy ${CMAKE_CURRENT_BINARY_DIR}/modules)
  file(COPY ${modules}/juce_gui_basics DESTINATION ${copy})
  set(peer_file ${copy}/juce_gui_basics/native/juce_linux_Windowing.cpp)
  file(READ ${peer_file} peer)

  # Each edit must find its text exactly once: another version of the framework stops the configuration
  # here rather than building a peer that never paints.
  macro(edit before after)
    string(FIND "${peer}" "${before}" first)
    string(FIND "${peer}" "${before}" last REVERSE)
    if(first EQUAL -1 OR NOT first EQUAL last)
      message(FATAL_ERROR "The framework's Linux window peer is not the one this build edits: "
                          "'${before}' is not in ${modules}/juce_gui_basics/native/juce_linux_Windowing.cpp once")
    endif()
    string(REPLACE "${before}" "${after}" peer "${peer}")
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
  file(WRITE ${peer_file} "${peer}")

  # The module's one source file, from the copy.
  get_target_property(sources ${gui_basics} INTERFACE_SOURCES)
  list(TRANSFORM sources REPLACE "^${modules}/juce_gui_basics/juce_gui_basics\\.cpp$"
                                 "${copy}/juce_gui_basics/juce_gui_basics.cpp")
  if(NOT "${copy}/juce_gui_basics/juce_gui_basics.cpp" IN_LIST sources)
    message(FATAL_ERROR "juce_gui_basics.cpp is not among ${gui_basics}'s sources")
  endif()
  set_target_properties(${gui_basics} PROPERTIES INTERFACE_SOURCES "${sources}")
endfunction()

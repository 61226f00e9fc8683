# One switch for every assertion of the build: JUCE's jassert and debug checks, our KALMORA_ASSERT
# and the standard assert. JUCE is compiled with the same setting as the code that includes it.
if(CMAKE_BUILD_TYPE MATCHES "^(Release|MinSizeRel)$")
  set(kalmora_assertions_default OFF)
else()
  set(kalmora_assertions_default ON)
endif()
option(KALMORA_ASSERTIONS "Check assertions (JUCE's, ours and the standard ones)" ${kalmora_assertions_default})

if(KALMORA_ASSERTIONS)
  # An NDEBUG from the configuration's flags would switch off the standard assert behind our back.
  foreach(lang IN ITEMS C CXX)
    foreach(config IN ITEMS DEBUG RELEASE RELWITHDEBINFO MINSIZEREL)
      string(REGEX REPLACE "(^| )[-/]DNDEBUG( |$)" " " CMAKE_${lang}_FLAGS_${config} "${CMAKE_${lang}_FLAGS_${config}}")
    endforeach()
    string(REGEX REPLACE "(^| )[-/]DNDEBUG( |$)" " " CMAKE_${lang}_FLAGS "${CMAKE_${lang}_FLAGS}")
  endforeach()
endif()

# kalmora_assertion_definitions(<target>): the definitions every user of <target> is compiled with.
function(kalmora_assertion_definitions target)
  if(KALMORA_ASSERTIONS)
    # JUCE_DEBUG comes from _DEBUG on Linux; failed jasserts go through juce::Logger, which a test
    # main can turn into a failure.
    target_compile_definitions(${target} PUBLIC KALMORA_ASSERTIONS=1 _DEBUG=1 JUCE_LOG_ASSERTIONS=1)
  else()
    target_compile_definitions(${target} PUBLIC KALMORA_ASSERTIONS=0 NDEBUG=1)
  endif()
endfunction()

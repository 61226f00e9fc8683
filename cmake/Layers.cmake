# The product's libraries from the lowest layer up: the one list of the layers, read by the root build
# (which adds the folders in this order and checks the links), by tests/layering (symbols and includes)
# and by the README's diagram.
#
# A library may use only the libraries listed before it, in its own layer or below. The order inside a
# layer is the order of their folders' addition and of the checks.
#
# kalmora_layer(<name> <library> <folder> [<library> <folder>]...): the library is the CMake target
# without its "kalmora::" prefix; the folder holds its CMakeLists.txt, include/ and src/.

set(kalmora_layers)
set(kalmora_layer_libraries)

macro(kalmora_layer name)
  list(APPEND kalmora_layers ${name})
  set(kalmora_layer_${name})
  set(layer_args ${ARGN})
  list(LENGTH layer_args layer_count)
  math(EXPR layer_odd "${layer_count} % 2")
  if(layer_count EQUAL 0 OR layer_odd)
    message(FATAL_ERROR "Layer ${name}: give pairs of a library and its folder")
  endif()
  while(layer_args)
    list(POP_FRONT layer_args layer_library layer_folder)
    list(APPEND kalmora_layer_${name} ${layer_library})
    list(APPEND kalmora_layer_libraries ${layer_library})
    set(kalmora_layer_folder_${layer_library} ${layer_folder})
    set(kalmora_layer_of_${layer_library} ${name})
  endwhile()
endmacro()

# Threads, serial task queues, listener lists and levels.
kalmora_layer(utilities
  utils                 libs/utils)

# The platform layer: USB and PCIe transports, the device base, the system's audio device interface.
kalmora_layer(platform
  pal_audio             libs/pal/audio
  pal                   libs/pal)

# The device library: the public device handle and discovery, the app-space protocol, the
# control-protocol device with the Kalmora strategy, the other family's strategies, the default factory.
kalmora_layer(device-library
  ada                   libs/ada
  apx                   libs/apx
  apx_device            libs/ada/apx-device
  ada_other_family      libs/ada/other-family
  ada_strategy_factory  libs/ada/strategy-factory)

# What the application and the maker's shared libraries stand on beside the device: embedded
# resources, shared services, the analytics client with the application's own controller, the
# language functions, the user-interface toolkit and the automation link.
kalmora_layer(shared
  resources             resources
  trelvane_core         libs/trelvane/core
  trelvane_localisation libs/trelvane/localisation
  trelvane_analytics    libs/trelvane/analytics
  app_analytics         libs/trelvane/analytics/kalmora
  trelvane_ui           libs/trelvane/ui
  trelvane_e2e          libs/trelvane/e2e)

# The application core: the product's model of the device, enhance presets, the state model, the
# display language, the mediators between model and device, the feedback prompt and the updater.
kalmora_layer(core
  auto_gain             auto-gain
  device                device
  enhance               enhance
  model                 model
  localisation          localisation
  enhance_mediation     enhance/mediation
  device_mediation      device/mediation
  app_feedback          app/feedback
  updater               app/updater)

# The user-interface toolkit: look and feel, painters, widgets.
kalmora_layer(toolkit
  base_components       components/base-components
  widgets               components/widgets)

# The pages and the main window.
kalmora_layer(pages
  components_analytics  components/analytics
  components_settings   components/settings
  components_preamp     components/preamp
  components_mixer      components/mixer
  main_window           components/main-window)

# The application: its automation commands and the application object.
kalmora_layer(application
  app_automation        app/automation
  application           app/application)

# Stops the configuration when a product library is missing from the list above or links one listed
# after it. Product libraries are the static libraries defined under the listed folders.
function(kalmora_check_layers)
  set(rank 0)
  foreach(library IN LISTS kalmora_layer_libraries)
    if(NOT TARGET kalmora_${library})
      message(SEND_ERROR "Layers: kalmora::${library} (${kalmora_layer_folder_${library}}) is listed but not defined")
    endif()
    set(rank_of_${library} ${rank})
    math(EXPR rank "${rank} + 1")
  endforeach()

  set(folders)
  foreach(library IN LISTS kalmora_layer_libraries)
    list(APPEND folders ${CMAKE_SOURCE_DIR}/${kalmora_layer_folder_${library}})
  endforeach()
  foreach(folder IN LISTS folders)
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      string(REGEX REPLACE "^kalmora_" "" library "${target}")
      if(NOT library STREQUAL target AND type MATCHES "^(STATIC|SHARED|OBJECT)_LIBRARY$")
        if(NOT DEFINED rank_of_${library})
          message(SEND_ERROR "Layers: ${target} in ${folder} is not listed in cmake/Layers.cmake")
        endif()
      endif()
    endforeach()
  endforeach()

  foreach(library IN LISTS kalmora_layer_libraries)
    if(NOT TARGET kalmora_${library})
      continue()
    endif()
    get_target_property(links kalmora_${library} LINK_LIBRARIES)
    get_target_property(interface_links kalmora_${library} INTERFACE_LINK_LIBRARIES)
    string(REGEX MATCHALL "kalmora(::|_)[A-Za-z0-9_]+" used "${links};${interface_links}")
    list(REMOVE_DUPLICATES used)
    foreach(name IN LISTS used)
      string(REGEX REPLACE "^kalmora(::|_)" "" other "${name}")
      if(DEFINED rank_of_${other} AND rank_of_${other} GREATER rank_of_${library})
        message(SEND_ERROR "Layers: kalmora::${library} (${kalmora_layer_of_${library}}) links kalmora::${other}, "
                           "which sits above it (${kalmora_layer_of_${other}})")
      endif()
    endforeach()
  endforeach()
endfunction()

# `cmake -P cmake/Layers.cmake` prints the layers as the README's diagram: the highest layer first, each
# line's libraries in their order (the CMake targets without "kalmora::").
function(kalmora_print_layers)
  set(diagram "")
  set(indent "                ")
  set(order ${kalmora_layers})
  list(REVERSE order)
  foreach(layer IN LISTS order)
    string(LENGTH "${layer}" length)
    math(EXPR pad "16 - ${length}")
    string(REPEAT " " ${pad} padding)
    set(line "${layer}${padding}")
    set(first ON)
    foreach(library IN LISTS kalmora_layer_${layer})
      string(LENGTH "${line}  ${library}" width)
      if(NOT first AND width GREATER 100)
        string(APPEND diagram "${line}\n")
        set(line "${indent}${library}")
      elseif(first)
        string(APPEND line "${library}")
      else()
        string(APPEND line "  ${library}")
      endif()
      set(first OFF)
    endforeach()
    string(APPEND diagram "${line}\n")
  endforeach()
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo_append "${diagram}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  kalmora_print_layers()
endif()

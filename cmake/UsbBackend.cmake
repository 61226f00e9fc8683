# Which libusb a program gets is decided by the target graph, never by link order: the platform layer
# links the real libusb, except into targets marked as part of the emulated build, which get the
# libusb shim. Linking the shim into an unmarked target, or the real library into a marked one, stops
# the build at generation.
define_property(TARGET PROPERTY KALMORA_EMULATED_USB
  BRIEF_DOCS "The target belongs to the emulated build: USB goes through the libusb shim"
  FULL_DOCS "Set with kalmora_emulated_usb(); read by the platform layer's link interface.")

set(KALMORA_IS_EMULATED_USB "$<BOOL:$<TARGET_PROPERTY:KALMORA_EMULATED_USB>>")

# kalmora_emulated_usb(<target>...): marks targets of the emulated build (test programs, the test
# infrastructure, the emulated application).
function(kalmora_emulated_usb)
  set_target_properties(${ARGN} PROPERTIES KALMORA_EMULATED_USB ON)
endfunction()

# Firmware images embedded in the program. The real images come with the device's firmware releases
# and are not in the repository: point KALMORA_FIRMWARE_DIR at a folder holding km1-firmware.bin
# and km2-firmware.bin. Without it the build embeds placeholders of the images' sizes, a line of
# text and then 0xFF (the value of erased flash), which no device must ever be given.

set(KALMORA_FIRMWARE_DIR "" CACHE PATH
    "Folder holding the real km1-firmware.bin and km2-firmware.bin; empty embeds placeholders")

# file name, then the size of the image it stands for
set(kalmora_firmware_images
  km1-firmware.bin 166400
  km2-firmware.bin 215296)

set(KALMORA_FIRMWARE_PLACEHOLDER_HEADER
    "KALMORA ZEZ FIRMWARE PLACEHOLDER - NOT A DEVICE IMAGE - NEVER WRITE THIS FILE TO A DEVICE\n")

# kalmora_write_firmware_placeholder(<path> <size>): the file is rewritten only when its content
# changes, so a new configuration does not rebuild the embedded data.
function(kalmora_write_firmware_placeholder path size)
  string(LENGTH "${KALMORA_FIRMWARE_PLACEHOLDER_HEADER}" header_size)
  math(EXPR padding "${size} - ${header_size}")
  string(ASCII 255 erased)
  string(REPEAT "${erased}" ${padding} tail)
  file(WRITE "${path}.new" "${KALMORA_FIRMWARE_PLACEHOLDER_HEADER}${tail}")
  file(SIZE "${path}.new" written)
  if(NOT written EQUAL size)
    message(FATAL_ERROR "Firmware placeholder ${path} came out as ${written} bytes instead of ${size}")
  endif()
  file(COPY_FILE "${path}.new" "${path}" ONLY_IF_DIFFERENT)
  file(REMOVE "${path}.new")
endfunction()

# kalmora_firmware_files(<out-var>): the two images, real or placeholders, in model order.
function(kalmora_firmware_files out)
  set(files)
  set(pairs ${kalmora_firmware_images})
  while(pairs)
    list(POP_FRONT pairs name size)
    if(KALMORA_FIRMWARE_DIR)
      set(path "${KALMORA_FIRMWARE_DIR}/${name}")
      if(NOT EXISTS "${path}")
        message(FATAL_ERROR "KALMORA_FIRMWARE_DIR is ${KALMORA_FIRMWARE_DIR}, which has no ${name}")
      endif()
    else()
      set(path "${CMAKE_CURRENT_BINARY_DIR}/firmware/${name}")
      file(MAKE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/firmware")
      kalmora_write_firmware_placeholder("${path}" ${size})
    endif()
    list(APPEND files "${path}")
  endwhile()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

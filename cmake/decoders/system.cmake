# The decoder libraries as Debian's -dev packages install them
# (libjpeg62-turbo-dev, libspng-dev, libgif-dev, zlib1g-dev): the imported
# targets pixquill_jpeg, pixquill_png (libspng, which inflates with zlib)
# and pixquill_gif. Used by the build (cmake/Decoders.cmake) and, installed
# as pixquill-decoders.cmake, by the CMake package, whose static
# libpixquill_convert.a needs them in the consumer's link.
#
# PIXQUILL_DECODERS_STATIC set: the static archives (a static program
# takes no shared library); libspng's, which Debian does not ship, comes
# from the caller as PIXQUILL_SPNG_ARCHIVE and PIXQUILL_SPNG_INCLUDE_DIR.
# A library not found leaves its words in PIXQUILL_DECODERS_MISSING.
function(pixquill_system_decoders)
  if(PIXQUILL_DECODERS_STATIC)
    set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
  endif()
  set(missing)
  # target; header; library; the -dev package that has them.
  foreach(row
      "jpeg;jpeglib.h;jpeg;libjpeg62-turbo-dev"
      "png;spng.h;spng;libspng-dev"
      "gif;gif_lib.h;gif;libgif-dev"
      "zlib;zlib.h;z;zlib1g-dev")
    list(GET row 0 name)
    list(GET row 1 header)
    list(GET row 2 library)
    list(GET row 3 package)
    string(TOUPPER ${name} upper)
    if(TARGET pixquill_${name})
      continue()
    endif()
    if(name STREQUAL "png" AND PIXQUILL_DECODERS_STATIC)
      set(PIXQUILL_PNG_LIBRARY ${PIXQUILL_SPNG_ARCHIVE})
      set(PIXQUILL_PNG_INCLUDE_DIR ${PIXQUILL_SPNG_INCLUDE_DIR})
    else()
      find_path(PIXQUILL_${upper}_INCLUDE_DIR ${header})
      find_library(PIXQUILL_${upper}_LIBRARY ${library})
      if(NOT PIXQUILL_${upper}_INCLUDE_DIR OR NOT PIXQUILL_${upper}_LIBRARY)
        list(APPEND missing "${header} or lib${library} (install ${package})")
        continue()
      endif()
    endif()
    add_library(pixquill_${name} UNKNOWN IMPORTED)
    set_target_properties(pixquill_${name} PROPERTIES
      IMPORTED_LOCATION ${PIXQUILL_${upper}_LIBRARY}
      INTERFACE_INCLUDE_DIRECTORIES ${PIXQUILL_${upper}_INCLUDE_DIR})
  endforeach()
  if(missing)
    list(JOIN missing ", " missing)
    set(PIXQUILL_DECODERS_MISSING "not found: ${missing}" PARENT_SCOPE)
    return()
  endif()
  # libspng inflates with zlib; a static one also needs the C maths library.
  set_property(TARGET pixquill_png APPEND PROPERTY INTERFACE_LINK_LIBRARIES pixquill_zlib)
  if(PIXQUILL_DECODERS_STATIC)
    set_property(TARGET pixquill_png APPEND PROPERTY INTERFACE_LINK_LIBRARIES m)
  endif()
endfunction()
pixquill_system_decoders()

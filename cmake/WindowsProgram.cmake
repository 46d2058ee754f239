# pixquill_windows_program(<target>)
#
# Links the application manifest (cmake/windows/app.manifest) into the
# executable <target> when building for Windows, and does nothing elsewhere.
# Every program we build calls it, so that each one takes any file name; a
# Windows build whose project has an executable that does not call it stops
# at configure time and names it.
if(WIN32)
  enable_language(RC)
endif()
set(PIXQUILL_WINDOWS_RESOURCES ${CMAKE_CURRENT_LIST_DIR}/windows)

function(pixquill_windows_program target)
  if(NOT WIN32)
    return()
  endif()
  set(dir ${PIXQUILL_WINDOWS_RESOURCES})
  target_sources(${target} PRIVATE ${dir}/app.rc)
  # windres names no dependency on the files the script pulls in.
  set_source_files_properties(${dir}/app.rc TARGET_DIRECTORY ${target}
    PROPERTIES OBJECT_DEPENDS ${dir}/app.manifest)
  set_property(TARGET ${target} PROPERTY PIXQUILL_WINDOWS_PROGRAM ON)
endfunction()

# Run once the whole project is read: every executable target of every
# directory carries the manifest.
function(pixquill_check_windows_programs)
  set(dirs ${PROJECT_SOURCE_DIR})
  set(missing "")
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      get_target_property(done ${target} PIXQUILL_WINDOWS_PROGRAM)
      if(type STREQUAL "EXECUTABLE" AND NOT done)
        list(APPEND missing ${target})
      endif()
    endforeach()
  endwhile()
  if(missing)
    message(FATAL_ERROR "Windows programs without the application manifest: ${missing}. "
      "Call pixquill_windows_program() for each.")
  endif()
endfunction()

if(WIN32 AND PROJECT_SOURCE_DIR STREQUAL CMAKE_CURRENT_SOURCE_DIR)
  cmake_language(DEFER CALL pixquill_check_windows_programs)
endif()

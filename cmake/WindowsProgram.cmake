# pixquill_windows_program(<target>)
#
# Links the application manifest (cmake/windows/app.manifest) into the
# executable <target> when building for Windows, and does nothing elsewhere.
# Every program we build calls it, so that each one takes any file name.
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
endfunction()

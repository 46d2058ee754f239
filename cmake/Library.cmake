# pixquill_library(<name> <source>...): the installed library module
# pixquill_<name>, known to consumers as pixquill::<name>, whose public
# headers are the folder's include/pixquill/. Used by image/ and picture/;
# cmake/LibraryPackage.cmake exports them as one package.
function(pixquill_library name)
  set(target pixquill_${name})
  add_library(${target} ${ARGN})
  add_library(pixquill::${name} ALIAS ${target})
  # <pixquill/version.h> is generated into the build's include directory.
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
    $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  # The headers are C++17; the library itself is built as C++20 (the
  # project's CMAKE_CXX_STANDARD), which stays inside: consumers are asked
  # only for 17.
  target_compile_features(${target} PUBLIC cxx_std_17)
  # Warnings are ours alone: kept out of what an installed consumer links.
  target_link_libraries(${target} PRIVATE $<BUILD_INTERFACE:pixquill_warnings>)
  # Position independent, so that a consumer may link it into a shared library.
  set_target_properties(${target} PROPERTIES
    EXPORT_NAME ${name}
    POSITION_INDEPENDENT_CODE ON)

  install(TARGETS ${target} EXPORT pixquill-targets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT development)
  install(DIRECTORY include/pixquill DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
    COMPONENT development)
endfunction()

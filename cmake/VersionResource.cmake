# spanwick_version_resource(<target> <description>): gives a Windows program
# its version information (res/version.rc.in), with the project's version
# as its file and product version, the name it is built under and the
# description that Explorer shows for it.
function(spanwick_version_resource target description)
  # Four numbers, as the resource holds them: 1.1 is 1,1,0,0.
  set(numbers ${PROJECT_VERSION_MAJOR})
  foreach(part MINOR PATCH TWEAK)
    if("${PROJECT_VERSION_${part}}" STREQUAL "")
      string(APPEND numbers ",0")
    else()
      string(APPEND numbers ",${PROJECT_VERSION_${part}}")
    endif()
  endforeach()
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  set(SPANWICK_RC_VERSION_NUMBERS ${numbers})
  set(SPANWICK_RC_DESCRIPTION ${description})
  set(SPANWICK_RC_INTERNAL_NAME ${name})
  set(SPANWICK_RC_FILE_NAME ${name}${CMAKE_EXECUTABLE_SUFFIX})
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/res/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

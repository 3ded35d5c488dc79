# Each subsystem folder of libmevoaudec compiles once into an object library;
# the objects then make both the shared module a host loads and a static
# archive the tests link to reach the internals.
set_property(GLOBAL PROPERTY MEVO_CORE_SUBSYSTEMS "")

# mevo_subsystem(NAME [LIBS lib...] [EXCLUDE file...]): every .cpp of the
# calling folder and of the folders beneath it, where a subsystem keeps its
# stages, except the files a target of their own builds.
function(mevo_subsystem name)
  cmake_parse_arguments(ARG "" "" "LIBS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(file ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${file})
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_library(mevo_${name} OBJECT ${sources})
  target_link_libraries(mevo_${name} PUBLIC mevoplatform ${ARG_LIBS} PRIVATE mevo_warnings)
  set_target_properties(mevo_${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  set_property(GLOBAL APPEND PROPERTY MEVO_CORE_SUBSYSTEMS mevo_${name})
endfunction()

# Called once every subsystem folder has been added.
function(mevo_link_core)
  get_property(subsystems GLOBAL PROPERTY MEVO_CORE_SUBSYSTEMS)
  if(NOT subsystems)
    return()
  endif()
  set(objects "")
  set(libs "")
  foreach(s ${subsystems})
    list(APPEND objects $<TARGET_OBJECTS:${s}>)
    list(APPEND libs ${s})
  endforeach()

  add_library(mevoaudec SHARED ${objects})
  target_link_libraries(mevoaudec PRIVATE ${libs} mevo_warnings)
  target_link_options(mevoaudec PRIVATE -Wl,--no-undefined)
  set_target_properties(mevoaudec PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION 1)

  add_library(mevoaudec_internal STATIC ${objects})
  target_link_libraries(mevoaudec_internal PUBLIC ${libs})
endfunction()

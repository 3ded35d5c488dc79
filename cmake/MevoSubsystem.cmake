# Each subsystem folder of libmevoaudec compiles once into an object library;
# the objects then make both the shared module a host loads and a static
# archive the tests link to reach the internals.
set_property(GLOBAL PROPERTY MEVO_CORE_SUBSYSTEMS "")

# Wide routines live in *_avx2.cpp files, built for x86-64 with MEVO_SIMD on
# and chosen at run time; the build flags stay at the baseline.
if(MEVO_SIMD AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
  set(MEVO_WITH_AVX2 ON)
else()
  set(MEVO_WITH_AVX2 OFF)
endif()
add_compile_definitions(MEVO_WITH_AVX2=$<BOOL:${MEVO_WITH_AVX2}>)
# No multiply-add is fused unless the code says so: the AVX2 builds have FMA
# at hand, and a fused sum rounds differently from the baseline's.
add_compile_options(-ffp-contract=off)

# mevo_subsystem(NAME [LIBS lib...] [EXCLUDE file...]): every .cpp of the
# calling folder and of the folders beneath it, where a subsystem keeps its
# stages, except the files a target of their own builds.
function(mevo_subsystem name)
  cmake_parse_arguments(ARG "" "" "LIBS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(file ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${file})
  endforeach()
  if(NOT MEVO_WITH_AVX2)
    list(FILTER sources EXCLUDE REGEX "_avx2\\.cpp$")
  endif()
  if(NOT sources)
    return()
  endif()
  add_library(mevo_${name} OBJECT ${sources})
  target_link_libraries(mevo_${name} PUBLIC mevoplatform ${ARG_LIBS} PRIVATE mevo_warnings)
  set_target_properties(mevo_${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  set_property(GLOBAL APPEND PROPERTY MEVO_CORE_SUBSYSTEMS mevo_${name})
endfunction()

# mevo_module_exports(TARGET): the shared module exports only the four Dll*
# entry points, whatever the compiler leaves visible (templates of the
# standard library among them).
function(mevo_module_exports target)
  set(map ${PROJECT_SOURCE_DIR}/cmake/module_exports.map)
  target_link_options(${target} PRIVATE -Wl,--version-script=${map})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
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
  mevo_module_exports(mevoaudec)
  set_target_properties(mevoaudec PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION 1)

  add_library(mevoaudec_internal STATIC ${objects})
  target_link_libraries(mevoaudec_internal PUBLIC ${libs})
endfunction()

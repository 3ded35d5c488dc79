# Installed layout: headers under include/mevoaudec; libmevoplatform.so, its
# ADPCM driver module (libmevoadpcm.so) and the modules (libmevoaudec.so,
# libmevocomponents.so) together in the library folder; mevo in bin;
# lib/pkgconfig/mevoaudec.pc for hosts. components/ and cli/ install their
# own targets; the modules find libmevoplatform.so beside themselves
# ($ORIGIN), wherever the tree is installed.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/mevoaudec DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS mevoplatform mevoadpcm LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
foreach(module mevoaudec mevocomponents)
  if(TARGET ${module})
    set_target_properties(${module} PROPERTIES INSTALL_RPATH "$ORIGIN")
  endif()
endforeach()
if(TARGET mevoaudec)
  install(TARGETS mevoaudec LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

# The .pc file names its prefix relative to its own folder, so the tree can
# be installed under any prefix (cmake --install --prefix ...) or moved.
set(pkgconfig_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH MEVO_PC_PREFIX_FROM_PCFILEDIR /${pkgconfig_dir} /)
string(REGEX REPLACE "/$" "" MEVO_PC_PREFIX_FROM_PCFILEDIR "${MEVO_PC_PREFIX_FROM_PCFILEDIR}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/mevoaudec.pc.in ${PROJECT_BINARY_DIR}/mevoaudec.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/mevoaudec.pc DESTINATION ${pkgconfig_dir})

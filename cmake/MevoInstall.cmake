# Installed layout: headers under include/mevoaudec, the two modules and the
# platform layer in the library folder, mevo in bin, and mevoaudec.pc.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/mevoaudec DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS mevoplatform LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
if(TARGET mevoaudec)
  install(TARGETS mevoaudec LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

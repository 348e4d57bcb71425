# What `cmake --install` gives an application's developer, in two components: `library`, and `sim`, the simulated
# sensor for programs without hardware. The installed tree may be moved.

include(CMakePackageConfigHelpers)
include(GNUInstallDirs)

set(package_folder ${CMAKE_INSTALL_LIBDIR}/cmake/ksr)

install(TARGETS ksr EXPORT ksr COMPONENT library)
install(DIRECTORY include/ksr TYPE INCLUDE COMPONENT library)
install(EXPORT ksr NAMESPACE ksr:: FILE ksr-targets.cmake DESTINATION ${package_folder} COMPONENT library)

write_basic_package_version_file(package/ksr-config-version.cmake COMPATIBILITY SameMajorVersion)
install(FILES cmake/ksr-config.cmake ${PROJECT_BINARY_DIR}/package/ksr-config-version.cmake
        DESTINATION ${package_folder} COMPONENT library)

install(TARGETS ksr_sim EXPORT ksr-sim COMPONENT sim)
install(FILES sim/api/ksr_sim.h TYPE INCLUDE COMPONENT sim)
install(EXPORT ksr-sim NAMESPACE ksr:: FILE ksr-sim-targets.cmake DESTINATION ${package_folder} COMPONENT sim)

if(WIN32)
    # libxml2 is inside the DLL, so its headers and its licence go along.
    install(DIRECTORY ${libxml2_prefix}/include/libxml2/libxml TYPE INCLUDE COMPONENT library)
    install(FILES ${libxml2_source}/Copyright TYPE DOC RENAME libxml2-copyright COMPONENT library)
    # The stand-in for WinUSB, which must take the place of the system's own.
    install(FILES $<TARGET_FILE:ksr_sim_winusb> DESTINATION ${CMAKE_INSTALL_BINDIR}/system32 COMPONENT sim)
else()
    set(pc_folder ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig)
    file(RELATIVE_PATH pc_to_headers ${pc_folder} ${CMAKE_INSTALL_FULL_INCLUDEDIR})
    configure_file(cmake/ksr.pc.in package/ksr.pc @ONLY)
    configure_file(cmake/ksr-sim.pc.in package/ksr-sim.pc @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/package/ksr.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT library)
    install(FILES ${PROJECT_BINARY_DIR}/package/ksr-sim.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT sim)
endif()

# What `cmake --install` gives an application's developer. The installed tree may be moved.

include(CMakePackageConfigHelpers)
include(GNUInstallDirs)

set(package_folder ${CMAKE_INSTALL_LIBDIR}/cmake/ksr)

install(TARGETS ksr EXPORT ksr)
install(DIRECTORY include/ksr TYPE INCLUDE)
install(EXPORT ksr NAMESPACE ksr:: FILE ksr-targets.cmake DESTINATION ${package_folder})

write_basic_package_version_file(package/ksr-config-version.cmake COMPATIBILITY SameMajorVersion)
install(FILES cmake/ksr-config.cmake ${PROJECT_BINARY_DIR}/package/ksr-config-version.cmake
        DESTINATION ${package_folder})

if(WIN32)
    # libxml2 is inside the DLL, so its headers and its licence go along.
    install(DIRECTORY ${libxml2_prefix}/include/libxml2/libxml TYPE INCLUDE)
    install(FILES ${libxml2_source}/Copyright TYPE DOC RENAME libxml2-copyright)
else()
    set(pc_folder ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig)
    file(RELATIVE_PATH pc_to_headers ${pc_folder} ${CMAKE_INSTALL_FULL_INCLUDEDIR})
    configure_file(cmake/ksr.pc.in package/ksr.pc @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/package/ksr.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()

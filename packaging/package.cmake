# The Debian package: cpack -G DEB in the build folder. Included from the top CMakeLists.txt.
include(GNUInstallDirs)
set(pkg ${PROJECT_SOURCE_DIR}/packaging)

install(TARGETS kelvarn-console kelvarn-terminal kelvarn-sim kelvarn-poll RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES data/temptransfer.txt DESTINATION ${CMAKE_INSTALL_DATADIR}/kelvarn)
install(FILES ${pkg}/kelvarn-console.desktop ${pkg}/kelvarn-terminal.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 16x16 32x32 48x48 64x64 128x128 256x256)
  install(FILES ${pkg}/icons/${size}/kelvarn-console.png ${pkg}/icons/${size}/kelvarn-terminal.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps)
endforeach()
install(FILES ${pkg}/icons/scalable/kelvarn-console.svg ${pkg}/icons/scalable/kelvarn-terminal.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The poller's user service and timer: installed, not enabled; each user turns the timer on.
install(FILES ${pkg}/systemd/kelvarn-poll.service
        DESTINATION lib/systemd/user)

# Manual pages and the changelog go in compressed as Debian has them: gzip -9, without a name or time.
set(compressed)
foreach(doc man/kelvarn-console.1 man/kelvarn-terminal.1 man/kelvarn-poll.1 man/kelvarn-sim.1 changelog)
  get_filename_component(name ${doc} NAME)
  set(out ${CMAKE_BINARY_DIR}/packaging/${name}.gz)
  add_custom_command(OUTPUT ${out}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
                     COMMAND sh -c "gzip -9 -n -c \"$1\" > \"$2\"" gzip ${pkg}/${doc} ${out}
                     DEPENDS ${pkg}/${doc} VERBATIM)
  list(APPEND compressed ${out})
endforeach()
add_custom_target(kelvarn-docs ALL DEPENDS ${compressed})
list(FILTER compressed INCLUDE REGEX "\\.1\\.gz$")
install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz ${pkg}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME kelvarn)
set(CPACK_PACKAGE_VENDOR "Kelvarn")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "console, serial terminal and unattended poller for Kelvarn sensors")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${pkg}/description.txt)
set(CPACK_PACKAGE_CONTACT "Kelvarn developers <dev@kelvarn.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON) # no debug symbols in the package
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON) # the Qt libraries the programs link, found by dpkg-shlibdeps
include(CPack)

# Packages: cpack -G ZIP in a Windows build, cpack -G DEB in a native one.
# Included from CMakeLists.txt after the install rules of the program and its
# man page.
#
# The ZIP holds d88extract.exe, README-Windows.txt (for those who drop images
# on the program: how to make .d88 files open with it, and what its window
# says, in Japanese and English; UTF-8 with a byte order mark and CR LF, which
# every Notepad shows right), README.md, LICENSE and THIRD-PARTY-LICENSES.txt
# (the licences of the libraries linked statically into the program). The
# Debian package holds /usr/bin/d88extract, its man page, and in
# /usr/share/doc/d88extract a machine-readable copyright file and
# changelog.gz; .ci/check-packages checks both, and runs lintian on the DEB.

set(D88_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR}/../packaging)

set(CPACK_PACKAGE_NAME d88extract)
set(CPACK_PACKAGE_VENDOR "The d88extract developers")
set(CPACK_PACKAGE_CONTACT "The d88extract developers <d88extract@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "cut the program and music files of Disk A and Disk B out of D88 disk images")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  install(FILES ${D88_PACKAGING_DIR}/THIRD-PARTY-LICENSES.txt ${D88_PACKAGING_DIR}/README-Windows.txt DESTINATION .)

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME d88extract-${PROJECT_VERSION}-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  install(FILES ${D88_PACKAGING_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # Compressed as Debian's policy has it, without a name or time stamp in it.
  # (Without gzip there is no changelog.gz, and .ci/check-packages fails.)
  find_program(D88_PACKAGING_GZIP gzip)
  if(D88_PACKAGING_GZIP)
    add_custom_command(OUTPUT changelog.gz
      COMMAND ${D88_PACKAGING_GZIP} -9n -c ${D88_PACKAGING_DIR}/changelog > changelog.gz
      DEPENDS ${D88_PACKAGING_DIR}/changelog VERBATIM)
    add_custom_target(changelog ALL DEPENDS changelog.gz)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
  endif()

  # The installed program carries no .comment section (the compiler's
  # version strings). This runs after the program is installed, and after
  # CPACK_STRIP_FILES has stripped it; the program in the build tree keeps
  # its section.
  if(CMAKE_OBJCOPY)
    install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/d88extract\" COMMAND_ERROR_IS_FATAL ANY)")
  endif()

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # libarchive is loaded when an archive is met, not linked, so the linked
  # libraries' dependencies lack it: the package that holds the file the
  # program loads, at the version it was built against.
  if(D88_LIBARCHIVE_PATH)
    execute_process(COMMAND dpkg-query --search "${D88_LIBARCHIVE_PATH}"
      OUTPUT_VARIABLE d88_libarchive_package ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REGEX REPLACE "[:,].*" "" d88_libarchive_package "${d88_libarchive_package}")
    if(d88_libarchive_package)
      set(CPACK_DEBIAN_PACKAGE_DEPENDS "${d88_libarchive_package} (>= ${LibArchive_VERSION})")
    else()
      message(WARNING "No Debian package holds ${D88_LIBARCHIVE_PATH}: a DEB made here would not "
        "depend on the libarchive the program loads")
    endif()
  endif()
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Reads a D88 floppy disk image (up to 64 disks back to back), recognises\nDisk A and Disk B of one disk set by signature bytes in track 0 and cuts\ntheir fixed runs of sectors into files: PROG, MUS00-MUS02 and MUS05-MUS07\nfrom Disk A, VOICE and MUS03 from Disk B. --list explains every disk.")
endif()
include(CPack)

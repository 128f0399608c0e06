# libarchive and zlib as the target D88::archive. A native build uses the
# system's (Debian: libarchive-dev, zlib1g-dev). The cross builds (MinGW-w64,
# emscripten) have no such package, so zlib, libbz2, liblzma and libarchive
# are built here as
# static libraries from Debian's source packages, unpacked by
#   .ci/fetch-debian-sources DIR
# Configuring runs that script itself where DIR lacks them (apt-get source,
# through a list made from the machine's own apt sources and kept in DIR, so
# the system's apt is left alone); one DIR can serve every build tree
# (-DD88_DEBIAN_SOURCES=DIR), and a filled one keeps configuring offline.

if(NOT CMAKE_CROSSCOMPILING)
  # zlib too: libarchive reads gzip without its check, which zlib makes;
  # and liblzma (liblzma-dev), whose own parsers read an xz file's index
  # and block headers before libarchive decodes it (input/formats/xz.h).
  find_package(LibArchive REQUIRED)
  find_package(ZLIB REQUIRED)
  find_package(LibLZMA REQUIRED)
  add_library(D88::archive INTERFACE IMPORTED GLOBAL)
  target_link_libraries(D88::archive INTERFACE LibArchive::LibArchive ZLIB::ZLIB LibLZMA::LibLZMA)
  # The program loads libarchive itself when it meets the first archive
  # (system/libarchive.h), so it takes only the headers, and the name the
  # system's loader is to find the library by: its SONAME (libarchive.so.13,
  # which the run-time package provides without the development one), or
  # where the library lies outside the linker's own directories its full
  # path, as nothing else would lead the loader there.
  add_library(D88::archive_calls INTERFACE IMPORTED GLOBAL)
  target_include_directories(D88::archive_calls INTERFACE ${LibArchive_INCLUDE_DIRS})
  target_link_libraries(D88::archive_calls INTERFACE ZLIB::ZLIB LibLZMA::LibLZMA ${CMAKE_DL_LIBS})
  file(REAL_PATH "${LibArchive_LIBRARIES}" d88_libarchive_real)
  execute_process(COMMAND "${CMAKE_OBJDUMP}" -p "${d88_libarchive_real}"
    OUTPUT_VARIABLE d88_libarchive_dynamic ERROR_QUIET)
  if(NOT d88_libarchive_dynamic MATCHES "\n *SONAME +([^ \n]+)")
    message(FATAL_ERROR "${LibArchive_LIBRARIES} is no shared library with a SONAME (read with "
      "${CMAKE_OBJDUMP} -p); the program loads libarchive at run time by that name")
  endif()
  set(D88_LIBARCHIVE_FILE "${CMAKE_MATCH_1}")
  get_filename_component(d88_libarchive_dir "${d88_libarchive_real}" DIRECTORY)
  # Where that name leads (for the package's dependency, cmake/packaging.cmake).
  set(D88_LIBARCHIVE_PATH "${d88_libarchive_dir}/${D88_LIBARCHIVE_FILE}")
  if(NOT d88_libarchive_dir IN_LIST CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES)
    set(D88_LIBARCHIVE_FILE "${D88_LIBARCHIVE_PATH}")
  endif()
  return()
endif()

include(ExternalProject)

set(D88_DEBIAN_SOURCES "${CMAKE_BINARY_DIR}/debian-sources" CACHE PATH
  "Debian's unpacked sources of libarchive, xz-utils, zlib and bzip2 (.ci/fetch-debian-sources DIR)")
cmake_path(SET d88_fetch_script NORMALIZE "${CMAKE_CURRENT_LIST_DIR}/../.ci/fetch-debian-sources")
foreach(package libarchive xz-utils zlib bzip2)
  if(NOT EXISTS "${D88_DEBIAN_SOURCES}/${package}/debian")
    message(STATUS "Fetching Debian's sources of libarchive, xz-utils, zlib and bzip2 into ${D88_DEBIAN_SOURCES}")
    execute_process(COMMAND "${d88_fetch_script}" "${D88_DEBIAN_SOURCES}" RESULT_VARIABLE d88_fetched)
    if(NOT d88_fetched EQUAL 0 OR NOT EXISTS "${D88_DEBIAN_SOURCES}/${package}/debian")
      message(FATAL_ERROR "No unpacked ${package} sources in ${D88_DEBIAN_SOURCES}, and\n"
        "  ${d88_fetch_script} ${D88_DEBIAN_SOURCES}\n"
        "could not fetch them (above). Run it where apt-get reaches Debian's archive, or point\n"
        "-DD88_DEBIAN_SOURCES=DIR at a directory it has filled.")
    endif()
  endif()
endforeach()

set(d88_tp_dir "${CMAKE_BINARY_DIR}/third-party")
set(d88_tp_prefix "${d88_tp_dir}/install")
set(d88_tp_libs "${d88_tp_prefix}/lib")
if(CMAKE_BUILD_TYPE)
  set(d88_tp_build_type ${CMAKE_BUILD_TYPE})
else()
  set(d88_tp_build_type Release)
endif()

# The sub-builds use the project's toolchain and build type, with their own
# warning flags and no -Werror; their output goes to log files.
set(d88_tp_cmake_args
  -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
  -DCMAKE_BUILD_TYPE=${d88_tp_build_type}
  -DCMAKE_INSTALL_PREFIX=${d88_tp_prefix}
  -DCMAKE_INSTALL_LIBDIR=lib
  -DBUILD_SHARED_LIBS=OFF
  -DBUILD_TESTING=OFF)
if(EMSCRIPTEN)
  # Debian's emscripten links through node scripts that need the modules in
  # /usr/share/nodejs (acorn); the variable is set here, not in the shell.
  # The sub-builds link only in their configure checks, since they make
  # nothing but static libraries.
  set(D88_EMSCRIPTEN_NODE_PATH /usr/share/nodejs CACHE PATH "NODE_PATH for emscripten's tools")
  set(d88_tp_env ${CMAKE_COMMAND} -E env NODE_PATH=${D88_EMSCRIPTEN_NODE_PATH})
  # Its toolchain file names the compilers without probing them, so CMake
  # never learns the byte order, and xz's endianness test, which looks for a
  # marker in the linked .js, finds none. wasm is little-endian.
  file(WRITE "${d88_tp_dir}/emscripten-byte-order.cmake" "set(CMAKE_C_BYTE_ORDER LITTLE_ENDIAN)\n")
  list(APPEND d88_tp_cmake_args -DCMAKE_PROJECT_INCLUDE=${d88_tp_dir}/emscripten-byte-order.cmake)
  # The project's own links need it as much; targets made after this
  # include get it.
  if(NOT DEFINED CMAKE_CXX_LINKER_LAUNCHER)
    set(CMAKE_CXX_LINKER_LAUNCHER ${d88_tp_env})
  endif()
endif()

# One static library project: configure with the project's generator, build
# only the named targets. Under make, $(MAKE) joins the running job server.
# Built only for targets that link D88::archive.
function(d88_third_party name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "SOURCE_DIR" "CMAKE_ARGS;TARGETS;INSTALL_COMMAND;LIBRARIES;DEPENDS")
  if(CMAKE_GENERATOR MATCHES "Makefiles")
    set(build $(MAKE) ${arg_TARGETS})
  else()
    set(build ${CMAKE_COMMAND} --build <BINARY_DIR> --target ${arg_TARGETS})
  endif()
  if(NOT arg_INSTALL_COMMAND)
    set(arg_INSTALL_COMMAND ${CMAKE_COMMAND} --install <BINARY_DIR>)
  endif()
  ExternalProject_Add(d88_${name}
    PREFIX "${d88_tp_dir}"
    SOURCE_DIR "${arg_SOURCE_DIR}"
    BINARY_DIR "${d88_tp_dir}/${name}-build"
    CONFIGURE_COMMAND ${d88_tp_env} ${CMAKE_COMMAND} -G ${CMAKE_GENERATOR}
      -DCMAKE_MAKE_PROGRAM=${CMAKE_MAKE_PROGRAM} ${d88_tp_cmake_args} ${arg_CMAKE_ARGS} <SOURCE_DIR>
    BUILD_COMMAND ${build}
    INSTALL_COMMAND ${arg_INSTALL_COMMAND}
    BUILD_BYPRODUCTS ${arg_LIBRARIES}
    DEPENDS ${arg_DEPENDS}
    EXCLUDE_FROM_ALL TRUE
    LOG_CONFIGURE ON LOG_BUILD ON LOG_INSTALL ON LOG_OUTPUT_ON_FAILURE ON)
endfunction()

# Under Debian's emscripten every configure check links a test program
# through emcc, and libarchive's checks alone took some ten minutes. Their
# results for that emscripten and these sources are kept in
# web/emscripten-checks-NAME.cmake and handed in with -C; other versions
# check for themselves.
set(d88_tp_seed_archive)
set(d88_tp_seed_lzma)
if(EMSCRIPTEN AND EMSCRIPTEN_VERSION VERSION_EQUAL 3.1.6)
  cmake_path(SET d88_tp_seeds NORMALIZE "${CMAKE_CURRENT_LIST_DIR}/../web")
  file(STRINGS "${D88_DEBIAN_SOURCES}/libarchive/build/version" d88_tp_version LIMIT_COUNT 1)
  if(d88_tp_version STREQUAL "3006002")
    set(d88_tp_seed_archive -C ${d88_tp_seeds}/emscripten-checks-archive.cmake)
  endif()
  file(STRINGS "${D88_DEBIAN_SOURCES}/xz-utils/src/liblzma/api/lzma/version.h" d88_tp_version
    REGEX "^#define LZMA_VERSION_(MAJOR|MINOR|PATCH) ")
  if(d88_tp_version STREQUAL "#define LZMA_VERSION_MAJOR 5;#define LZMA_VERSION_MINOR 4;#define LZMA_VERSION_PATCH 1")
    set(d88_tp_seed_lzma -C ${d88_tp_seeds}/emscripten-checks-lzma.cmake)
  endif()
endif()

set(d88_tp_zlib "${d88_tp_libs}/libz.a")
set(d88_tp_bz2 "${d88_tp_libs}/libbz2.a")
set(d88_tp_lzma "${d88_tp_libs}/liblzma.a")
set(d88_tp_archive "${d88_tp_libs}/libarchive.a")

d88_third_party(compression
  SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/compression"
  CMAKE_ARGS -DZLIB_SOURCE_DIR=${D88_DEBIAN_SOURCES}/zlib -DBZIP2_SOURCE_DIR=${D88_DEBIAN_SOURCES}/bzip2
  TARGETS z bz2
  LIBRARIES ${d88_tp_zlib} ${d88_tp_bz2})

# The library alone: its install component leaves out xz, xzdec and the man pages.
d88_third_party(lzma
  SOURCE_DIR "${D88_DEBIAN_SOURCES}/xz-utils"
  CMAKE_ARGS ${d88_tp_seed_lzma}
  TARGETS liblzma
  INSTALL_COMMAND ${CMAKE_COMMAND} --install <BINARY_DIR> --component liblzma_Development
  LIBRARIES ${d88_tp_lzma})

# Only the static library and its two headers: no tools, no tests, and none
# of the optional libraries but the three above. The found libraries are
# given directly, so that nothing of the cross toolchain's sysroot (such as
# Debian's libz-mingw-w64) is picked up instead.
set(d88_tp_archive_off TAR CPIO CAT TEST INSTALL WERROR OPENSSL MBEDTLS NETTLE CNG
  ICONV LIBXML2 EXPAT LZ4 ZSTD LZO LIBB2 PCREPOSIX LIBGCC ACL XATTR)
list(TRANSFORM d88_tp_archive_off PREPEND -DENABLE_)
list(TRANSFORM d88_tp_archive_off APPEND =OFF)
if(WIN32)
  set(d88_tp_archive_built libarchive/libarchive_static.a)
else()
  set(d88_tp_archive_built libarchive/libarchive.a)
endif()
d88_third_party(archive
  SOURCE_DIR "${D88_DEBIAN_SOURCES}/libarchive"
  CMAKE_ARGS ${d88_tp_seed_archive} ${d88_tp_archive_off} -DENABLE_ZLIB=ON -DENABLE_BZip2=ON -DENABLE_LZMA=ON
    -DPOSIX_REGEX_LIB=NONE
    -DZLIB_LIBRARY=${d88_tp_zlib} -DZLIB_INCLUDE_DIR=${d88_tp_prefix}/include
    -DBZIP2_LIBRARIES=${d88_tp_bz2} -DBZIP2_INCLUDE_DIR=${d88_tp_prefix}/include
    -DLIBLZMA_LIBRARY=${d88_tp_lzma} -DLIBLZMA_INCLUDE_DIR=${d88_tp_prefix}/include
  TARGETS archive_static
  INSTALL_COMMAND
    ${CMAKE_COMMAND} -E copy <BINARY_DIR>/${d88_tp_archive_built} ${d88_tp_archive}
    COMMAND ${CMAKE_COMMAND} -E copy <SOURCE_DIR>/libarchive/archive.h
      <SOURCE_DIR>/libarchive/archive_entry.h ${d88_tp_prefix}/include
  LIBRARIES ${d88_tp_archive}
  DEPENDS d88_compression d88_lzma)

# The include directory must exist when the target is defined.
file(MAKE_DIRECTORY "${d88_tp_prefix}/include")
add_library(D88::archive STATIC IMPORTED GLOBAL)
set_target_properties(D88::archive PROPERTIES
  IMPORTED_LOCATION "${d88_tp_archive}"
  INTERFACE_INCLUDE_DIRECTORIES "${d88_tp_prefix}/include"
  INTERFACE_LINK_LIBRARIES "${d88_tp_lzma};${d88_tp_bz2};${d88_tp_zlib}")
if(WIN32)
  # Plain declarations instead of DLL imports; CryptGenRandom for its
  # encryption keys and temporary names.
  set_property(TARGET D88::archive PROPERTY INTERFACE_COMPILE_DEFINITIONS LIBARCHIVE_STATIC)
  set_property(TARGET D88::archive APPEND PROPERTY INTERFACE_LINK_LIBRARIES advapi32)
endif()
add_dependencies(D88::archive d88_archive)
# Linked into the program as it is.
add_library(D88::archive_calls INTERFACE IMPORTED GLOBAL)
target_link_libraries(D88::archive_calls INTERFACE D88::archive)

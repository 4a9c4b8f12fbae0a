# Every library the tree builds against, found once, here, with the Debian
# package that provides it. A missing one stops the configure step with one
# line naming the package to install (scripts/build prints that line alone),
# instead of a page of CMake search paths. scripts/bootstrap installs the
# same packages; keep the two lists in step.

set(_tallyscope_missing "")

# tallyscope_require(PACKAGE DEBIAN_PACKAGE [find_package arguments...])
macro(tallyscope_require package debian)
  find_package(${package} ${ARGN} QUIET)
  if(NOT ${package}_FOUND)
    list(APPEND _tallyscope_missing "${debian}")
  endif()
endmacro()

# Qt's modules one by one, in the order they depend on each other, so that
# the package named is the one whose files are missing (Qt Charts, say, needs
# the OpenGL module's CMake files, which qt6-charts-dev does not pull in).
macro(tallyscope_require_qt module debian)
  find_package(Qt6${module} QUIET)
  if(NOT Qt6${module}_FOUND)
    list(APPEND _tallyscope_missing "${debian}")
  endif()
endmacro()

tallyscope_require(Threads libc6-dev)
tallyscope_require(GTest libgtest-dev)
tallyscope_require(SQLite3 libsqlite3-dev)
tallyscope_require(PostgreSQL libpq-dev)
tallyscope_require(nlohmann_json nlohmann-json3-dev 3)
tallyscope_require(ZLIB zlib1g-dev)
# The print service that the desktop printer hands its jobs to.
tallyscope_require(Cups libcups2-dev)
tallyscope_require(LibXml2 libxml2-dev)
tallyscope_require(Qt6 qt6-base-dev COMPONENTS Core)
if(Qt6_FOUND)
  tallyscope_require_qt(Gui qt6-base-dev)
  tallyscope_require_qt(Widgets qt6-base-dev)
  tallyscope_require_qt(PrintSupport qt6-base-dev)
  tallyscope_require_qt(Test qt6-base-dev)
  tallyscope_require_qt(OpenGL libqt6opengl6-dev)
  tallyscope_require_qt(OpenGLWidgets libqt6opengl6-dev)
  tallyscope_require_qt(Svg qt6-svg-dev)
  if(Qt6OpenGL_FOUND AND Qt6OpenGLWidgets_FOUND)
    tallyscope_require_qt(Charts qt6-charts-dev)
  endif()
endif()
if(TALLYSCOPE_FUZZ)
  # libFuzzer's runtime comes with clang's compiler runtime.
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS -fsanitize=fuzzer)
  check_cxx_source_compiles(
      "#include <cstddef>\n#include <cstdint>\nextern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, std::size_t) { return 0; }"
      TALLYSCOPE_HAVE_LIBFUZZER)
  unset(CMAKE_REQUIRED_FLAGS)
  if(NOT TALLYSCOPE_HAVE_LIBFUZZER)
    list(APPEND _tallyscope_missing "clang libclang-rt-14-dev")
  endif()
endif()
if(TALLYSCOPE_BENCH)
  tallyscope_require(benchmark libbenchmark-dev)
endif()
# Headless Chromium for the browser test of kiv html's page (and its
# bench): found on PATH, or named by -DTALLYSCOPE_CHROMIUM=FILE; with the
# font the page's text falls back to.
if(BUILD_TESTING OR NOT DEFINED BUILD_TESTING OR TALLYSCOPE_BENCH)
  find_program(TALLYSCOPE_CHROMIUM NAMES chromium chromium-browser DOC "headless Chromium for the page's browser test")
  if(NOT TALLYSCOPE_CHROMIUM)
    list(APPEND _tallyscope_missing chromium)
  endif()
  find_file(TALLYSCOPE_PAGE_FONT DejaVuSans.ttf PATHS /usr/share/fonts/truetype/dejavu NO_DEFAULT_PATH)
  if(NOT TALLYSCOPE_PAGE_FONT)
    list(APPEND _tallyscope_missing fonts-dejavu-core)
  endif()
endif()

if(_tallyscope_missing)
  list(REMOVE_DUPLICATES _tallyscope_missing)
  list(JOIN _tallyscope_missing " " _tallyscope_missing_text)
  # STATUS lines are not wrapped, so scripts/build can show this one whole.
  set(_tallyscope_missing_line
      "missing Debian package(s): ${_tallyscope_missing_text} (scripts/bootstrap installs them)")
  message(STATUS "tallyscope: ${_tallyscope_missing_line}")
  message(FATAL_ERROR "${_tallyscope_missing_line}")
endif()

# 64-bit Windows with Debian's mingw-w64 (posix threads), linking the static dependency prefix
# that scripts/setup-windows builds. Pass -DKESTRAN_WINDOWS_DEPS=<prefix> (or set the variable
# of that name in the environment); tests run under Wine through tests/support/wine-run.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KESTRAN_MINGW_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KESTRAN_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KESTRAN_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${KESTRAN_MINGW_HOST}-windres)

if(NOT KESTRAN_WINDOWS_DEPS AND DEFINED ENV{KESTRAN_WINDOWS_DEPS})
  set(KESTRAN_WINDOWS_DEPS $ENV{KESTRAN_WINDOWS_DEPS})
endif()
if(NOT KESTRAN_WINDOWS_DEPS OR NOT EXISTS ${KESTRAN_WINDOWS_DEPS}/.complete)
  message(FATAL_ERROR "No Windows dependency prefix: run scripts/setup-windows and pass "
                      "-DKESTRAN_WINDOWS_DEPS=<the folder it prints>")
endif()
set(KESTRAN_WINDOWS_DEPS ${KESTRAN_WINDOWS_DEPS} CACHE PATH "Static Windows dependency prefix")
# Try-compiles configure projects of their own and need the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KESTRAN_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${KESTRAN_MINGW_HOST} ${KESTRAN_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} ${KESTRAN_WINDOWS_DEPS}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
# Debian's mingw zlib ships an import library beside the static one.
set(ZLIB_USE_STATIC_LIBS ON)

# Windows 10 and later, wide-character Win32 calls, and no runtime DLLs beside the programs.
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00 -DUNICODE -D_UNICODE")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00 -DUNICODE -D_UNICODE")
# At -O0 (a Debug build, or none named) Debian's GCC 12 emits std::type_info::operator== into
# the objects, and linking them with the static libstdc++, which defines it too, fails with a
# duplicate definition. -O1 inlines it; the build types' own -O2 and -O3 come later and win.
string(APPEND CMAKE_C_FLAGS_INIT " -O1")
string(APPEND CMAKE_CXX_FLAGS_INIT " -O1")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

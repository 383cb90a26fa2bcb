# Cross build for the terminal (32-bit ARM, Debian's armhf) with Debian's
# cross toolchain (g++-arm-linux-gnueabihf) against a sysroot unpacked from
# Debian's armhf packages (scripts/cross-armhf makes it).  Programs built here
# run on this machine under qemu-arm with the sysroot as their root.
#
#   cmake -S . -B build/armhf -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/armhf.cmake -DKKT_SYSROOT=<sysroot>
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

set(KKT_SYSROOT "$ENV{KKT_SYSROOT}" CACHE PATH "armhf sysroot (Debian's armhf packages unpacked)")
if(NOT KKT_SYSROOT OR NOT EXISTS "${KKT_SYSROOT}/usr/lib/arm-linux-gnueabihf")
  message(FATAL_ERROR "KKT_SYSROOT must name an armhf sysroot (scripts/cross-armhf makes one)")
endif()
# try_compile projects see the same sysroot.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KKT_SYSROOT)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_SYSROOT "${KKT_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH "${KKT_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads only the sysroot's .pc files and prefixes their paths.
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${KKT_SYSROOT}")
set(ENV{PKG_CONFIG_LIBDIR}
    "${KKT_SYSROOT}/usr/lib/arm-linux-gnueabihf/pkgconfig:${KKT_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Test programs (and the test discovery) run under the emulator.
find_program(KKT_QEMU_ARM qemu-arm REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${KKT_QEMU_ARM};-L;${KKT_SYSROOT}")

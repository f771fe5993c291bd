# Shared by the toolchain files: Debian's <triplet>-g++, its own sysroot, and
# the multiarch directories where the target's -dev packages put their files.
set(CMAKE_CXX_COMPILER ${QZ_CROSS_TRIPLET}-g++)
set(CMAKE_STRIP ${QZ_CROSS_TRIPLET}-strip CACHE FILEPATH "strip for the target")
set(CMAKE_FIND_ROOT_PATH /usr/${QZ_CROSS_TRIPLET} /usr/lib/${QZ_CROSS_TRIPLET})
set(CMAKE_LIBRARY_ARCHITECTURE ${QZ_CROSS_TRIPLET})
# Programs run on this machine; libraries and headers are the target's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The programs it builds run under qemu-user (tools/sandbox only).
find_program(QZ_CROSS_EMULATOR qemu-${CMAKE_SYSTEM_PROCESSOR}-static)
if(QZ_CROSS_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QZ_CROSS_EMULATOR})
endif()
# The target's libcrypt unpacked by tools/setup-deps where dpkg could not
# install it beside the host's C library.
set(QZ_CROSS_UNPACKED /opt/qz-cross/${QZ_CROSS_ARCH}/usr/lib/${QZ_CROSS_TRIPLET})
if(EXISTS ${QZ_CROSS_UNPACKED}/libcrypt.a)
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-L${QZ_CROSS_UNPACKED}")
endif()

# Debian's cross compiler for little-endian 32-bit MIPS, and the target's
# libraries from Debian's multiarch archive (libcrypt-dev:mipsel). tools/cross
# installs both and builds.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mips)
set(QZ_CROSS_TRIPLET mipsel-linux-gnu)
set(QZ_CROSS_ARCH mipsel)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

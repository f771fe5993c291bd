# Debian's cross compiler for 32-bit ARM with hardware floating point (the
# device's ARM boards), and the target's libraries from Debian's multiarch
# archive (libcrypt-dev:armhf). tools/cross installs both and builds.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(QZ_CROSS_TRIPLET arm-linux-gnueabihf)
set(QZ_CROSS_ARCH armhf)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

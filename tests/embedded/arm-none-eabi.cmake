# A toolchain file for Cortex-M3 (the LM3S6965 that qemu-system-arm
# emulates), with newlib and its semihosting library.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-none-eabi-gcc)
set(CMAKE_CXX_COMPILER arm-none-eabi-g++)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_C_FLAGS_INIT "-mcpu=cortex-m3 -mthumb")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-mcpu=cortex-m3 -mthumb -nostartfiles")
# newlib-nano and its semihosting library (what the nano and rdimon GCC
# option files would add), after the program's own objects.
set(CMAKE_C_STANDARD_LIBRARIES "-Wl,--start-group -lc_nano -lrdimon_nano -lgcc -Wl,--end-group")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# As most vendors' toolchain files have it: packages
# only from the target's root.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Loaded by scripts/fuzz through CMAKE_PROJECT_Kestrova_INCLUDE: once the top-level
# directory is processed (so every core target exists), the fuzz targets are added.
set(KESTROVA_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL include ${KESTROVA_FUZZ_DIR}/targets.cmake)

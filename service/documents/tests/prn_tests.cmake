# The printer engine's tests decode every barcode they print with decoders
# that Debian packages: zbar (QR Code, EAN/UPC, Code 128, Code 39, ...) and
# zxing-cpp (PDF417, Data Matrix).
# A cross build for the terminal runs the fiscal side's tests only and may
# lack the decoders.
if(CMAKE_CROSSCOMPILING)
  set(_prn_req)
else()
  set(_prn_req REQUIRED)
endif()
pkg_check_modules(PRN_ZBAR ${_prn_req} IMPORTED_TARGET zbar)
pkg_check_modules(PRN_ZXING ${_prn_req} IMPORTED_TARGET zxing)
if(NOT PRN_ZBAR_FOUND OR NOT PRN_ZXING_FOUND)
  return()
endif()
file(GLOB _prn_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/test_prn_*.cpp)
foreach(_t ${_prn_tests})
  get_filename_component(_n ${_t} NAME_WE)
  string(REGEX REPLACE "^test_" "documents_" _n ${_n})
  if(TARGET ${_n})
    target_link_libraries(${_n} PRIVATE PkgConfig::PRN_ZBAR PkgConfig::PRN_ZXING)
  endif()
endforeach()

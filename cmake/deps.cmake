# Imported targets for the third-party libraries that scripts/build-deps puts
# into ${TALVO_DEPS_PREFIX}/<arch>. Only that prefix is searched: a native
# /usr/include must never leak into a cross build.
set(TALVO_DEPS_DIR ${TALVO_DEPS_PREFIX}/${CMAKE_SYSTEM_PROCESSOR})
if(NOT EXISTS ${TALVO_DEPS_DIR}/include)
  message(FATAL_ERROR "Libraries missing in ${TALVO_DEPS_DIR}: run scripts/setup")
endif()

function(talvo_dep name lib)
  cmake_parse_arguments(D "" "" "DEFINES;LINKS;INCLUDES" ${ARGN})
  add_library(deps::${name} STATIC IMPORTED GLOBAL)
  set(inc ${TALVO_DEPS_DIR}/include ${D_INCLUDES})
  set_target_properties(deps::${name} PROPERTIES
    IMPORTED_LOCATION ${TALVO_DEPS_DIR}/lib/${lib}
    INTERFACE_INCLUDE_DIRECTORIES "${inc}"
    INTERFACE_COMPILE_DEFINITIONS "${D_DEFINES}"
    INTERFACE_LINK_LIBRARIES "${D_LINKS}")
endfunction()

talvo_dep(zlib libz.a)
talvo_dep(minizip libminizip.a LINKS deps::zlib INCLUDES ${TALVO_DEPS_DIR}/include/minizip)
talvo_dep(tinyxml libtinyxml.a DEFINES TIXML_USE_STL)
add_library(deps::rapidjson INTERFACE IMPORTED GLOBAL)
set_target_properties(deps::rapidjson PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${TALVO_DEPS_DIR}/include)

# The media libraries of the viewer: libjpeg-turbo, and FFmpeg's libraries in
# link order with the system libraries they need.
talvo_dep(jpeg libjpeg.a)
foreach(lib avformat avcodec swscale swresample avutil)
  talvo_dep(${lib} lib${lib}.a)
endforeach()
add_library(deps::ffmpeg INTERFACE IMPORTED GLOBAL)
set_target_properties(deps::ffmpeg PROPERTIES INTERFACE_LINK_LIBRARIES
  "deps::avformat;deps::avcodec;deps::swscale;deps::swresample;deps::avutil;deps::zlib;secur32;ws2_32;bcrypt;user32;ole32")

if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  talvo_dep(cjson libcjson.a DEFINES CJSON_HIDE_SYMBOLS)
  talvo_dep(log4cplus liblog4cplusSU.a DEFINES UNICODE _UNICODE LINKS ws2_32 advapi32)
  talvo_dep(amrnb libopencore-amrnb.a)
  talvo_dep(curl libcurl.a DEFINES CURL_STATICLIB LINKS bcrypt advapi32 crypt32 deps::zlib ws2_32)
endif()

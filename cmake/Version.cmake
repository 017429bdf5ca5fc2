# File and product versions and the build time (UTC), as the log header and the notifications report them.
set(NORVO_FILE_VERSION "${PROJECT_VERSION}.1")
set(NORVO_PRODUCT_VERSION "${PROJECT_VERSION}")
string(TIMESTAMP NORVO_BUILD_TIME "%m/%d/%Y %H:%M:%S" UTC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/norvo_version.h.in ${PROJECT_BINARY_DIR}/generated/norvo_version.h @ONLY)
include_directories(${PROJECT_BINARY_DIR}/generated)

# Imported targets for the system libraries, one per library, so every
# subsystem links exactly what it uses.
pkg_check_modules(SQLCIPHER REQUIRED IMPORTED_TARGET sqlcipher)
# The OpenSSL that SQLCipher itself is built on, for its page cipher.
pkg_check_modules(LIBCRYPTO REQUIRED IMPORTED_TARGET libcrypto)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
pkg_check_modules(ARGON2 REQUIRED IMPORTED_TARGET libargon2)
pkg_check_modules(MD4C REQUIRED IMPORTED_TARGET md4c)
pkg_check_modules(MD4C_HTML REQUIRED IMPORTED_TARGET md4c-html)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
find_package(RapidJSON REQUIRED)

find_library(MBEDCRYPTO_LIB mbedcrypto REQUIRED)
find_path(MBEDTLS_INCLUDE mbedtls/aes.h REQUIRED)
add_library(quillo::mbedcrypto INTERFACE IMPORTED)
target_link_libraries(quillo::mbedcrypto INTERFACE ${MBEDCRYPTO_LIB})
target_include_directories(quillo::mbedcrypto INTERFACE ${MBEDTLS_INCLUDE})

add_library(quillo::rapidjson INTERFACE IMPORTED)
target_include_directories(quillo::rapidjson INTERFACE ${RapidJSON_INCLUDE_DIRS} ${RAPIDJSON_INCLUDE_DIRS})
target_compile_definitions(quillo::rapidjson INTERFACE RAPIDJSON_HAS_STDSTRING=1)

if(QUILLO_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(QUILLO_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

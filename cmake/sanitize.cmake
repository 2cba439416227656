# MURKOVA_SANITIZE: every target, tests included, is built with ASan and UBSan
# so that a bad offset taken from a file stops the test that reached it. Any
# report is fatal: -fno-sanitize-recover turns UBSan findings into aborts.
if(MURKOVA_SANITIZE)
  set(MURKOVA_SANITIZE_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_compile_options(${MURKOVA_SANITIZE_FLAGS})
  add_link_options(${MURKOVA_SANITIZE_FLAGS})
endif()

# MURKOVA_FUZZ: coverage instrumentation for libFuzzer on everything built
# (the core; the window is left out by the configure line), with ASan and
# UBSan so that a bad read is a finding rather than luck.
if(MURKOVA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "MURKOVA_FUZZ needs clang (configure with CXX=clang++)")
  endif()
  if(MURKOVA_BUILD_APP)
    message(FATAL_ERROR "MURKOVA_FUZZ builds the core only: add -DMURKOVA_BUILD_APP=OFF")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

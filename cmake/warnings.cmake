# Applied per target so generated and third-party code stays quiet.
function(kestran_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
endfunction()

// Whether this build runs under AddressSanitizer (gcc and clang spell it
// differently) or any sanitizer the build was asked for.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define ODEMO_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ODEMO_ASAN 1
#endif
#endif

#if defined(ODEMO_ASAN) || defined(ODEMO_SANITIZE)
#define ODEMO_SANITIZER_BUILD 1
#endif

#pragma once

// True in a build with AddressSanitizer, whose programs run several times slower: limits that hold
// for the ordinary build (a stall's length, a memory ceiling) are lifted there. GCC names the
// sanitizer with a macro, clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif
#else
inline constexpr bool kSanitizedBuild = false;
#endif

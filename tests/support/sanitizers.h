// Which sanitizer this test program was built with (make asan, make tsan),
// for the few tests that cannot run under one and say why when they skip.
#pragma once

namespace facetor::testing {

inline constexpr bool kAddressSanitized =
#if defined(__SANITIZE_ADDRESS__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

inline constexpr bool kThreadSanitized =
#if defined(__SANITIZE_THREAD__)
    true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

// Built with a sanitizer that keeps shadow memory (the address or the
// thread sanitizer).
inline bool sanitized() { return kAddressSanitized || kThreadSanitized; }

}  // namespace facetor::testing

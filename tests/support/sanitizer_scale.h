// How many of their generated inputs the long differential tests run: the counts they name are
// divided by kScale, 1 in a plain build and 20 under a sanitizer, which runs the same checks many
// times slower.
#ifndef NQSERVICE_TESTS_SUPPORT_SANITIZER_SCALE_H_
#define NQSERVICE_TESTS_SUPPORT_SANITIZER_SCALE_H_

namespace NQService::testing_support {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr int kScale = 20;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr int kScale = 20;
#else
inline constexpr int kScale = 1;
#endif
#else
inline constexpr int kScale = 1;
#endif

}  // namespace NQService::testing_support

#endif  // NQSERVICE_TESTS_SUPPORT_SANITIZER_SCALE_H_
